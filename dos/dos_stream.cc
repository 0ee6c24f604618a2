#include "dos/dos_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "dos/dos_error.h"
#include "dos/dos_path.h"

namespace {

bool is_stream(const struct stat& st) { return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode); }

struct HeldStream {
  std::string name;
  int fd;
  bool own_fd;
  std::string kept;    // the first bytes, or all of them once whole
  uint64_t passed;     // bytes read past the kept ones, by the one reader
  bool ended;          // the stream gave its last byte
  bool whole;          // kept holds every byte
};

struct StreamHandle {
  size_t stream;
  uint64_t position;
};

std::vector<HeldStream> held_streams;
std::map<int, StreamHandle> stream_handles;
// Above any descriptor, below the handles of files in disk images.
constexpr int kFirstHandle = 1 << 27;
int next_handle = kFirstHandle;

// Up to count bytes, fewer only at the stream's end; -1 when a read failed.
long read_full(int fd, char* into, size_t count) {
  size_t total = 0;
  while (total < count) {
    const ssize_t n = read(fd, into + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      dos_fail(errno);
      return -1;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<long>(total);
}

// Reads up to count more bytes onto the kept ones; false when a read failed.
bool keep_more(HeldStream& s, size_t count) {
  const size_t before = s.kept.size();
  s.kept.resize(before + count);
  const long got = read_full(s.fd, s.kept.data() + before, count);
  if (got < 0) {
    s.kept.resize(before);
    return false;
  }
  s.kept.resize(before + static_cast<size_t>(got));
  if (static_cast<size_t>(got) < count) s.ended = true;
  return true;
}

HeldStream* stream_named(const char* path) {
  for (HeldStream& s : held_streams) {
    if (s.name == path) return &s;
  }
  return nullptr;
}

StreamHandle* handle_of(int handle) {
  const auto it = stream_handles.find(handle);
  return it == stream_handles.end() ? nullptr : &it->second;
}

// Off the standard handles' numbers: with standard output closed, a data
// file for "-" would go to the stream's descriptor.
int open_stream(const char* path) {
  std::string host;
  if (resolve_dos_path(path, &host) != PathLookup::found) {
    dos_fail(ENOENT);
    return -1;
  }
  const int fd = open(host.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    dos_fail(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !is_stream(st)) {
    dos_fail(DOS_ERROR_NOT_A_FILE);
    close(fd);
    return -1;
  }
  if (fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) dos_fail(errno);
  close(fd);
  return moved;
}

}  // namespace

const char* dos_stream_hold_reason() {
  return N_("more than the 96 MiB kanatune holds of standard input or a pipe");
}

bool dos_names_stream(const char* path) try {
  std::string host;
  if (resolve_dos_path(path, &host) != PathLookup::found) return false;
  struct stat st;
  return stat(host.c_str(), &st) == 0 && is_stream(st);
} catch (const std::bad_alloc&) {
  return false;  // then a stream is found when it is opened
}

bool dos_names_device(const char* path) {
  std::string host;
  if (resolve_dos_path(path, &host) != PathLookup::found) return false;
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool dos_standard_input_streams() {
  struct stat st;
  return fstat(0, &st) != 0 || !S_ISREG(st.st_mode);
}

bool dos_hold_stream(const char* path, std::string* held) try {
  int fd = 0;
  if (!path) {
    // A closed standard input is no empty file (and its number is not ours to take).
    struct stat st;
    if (fstat(0, &st) != 0) return dos_fail(errno);
    // A file can be read at any place, as often as wanted.
    if (S_ISREG(st.st_mode)) {
      *held = "/proc/self/fd/0";
      return true;
    }
  } else if ((fd = open_stream(path)) < 0) {
    return false;
  }
#if defined(F_SETPIPE_SZ) && !defined(__EMSCRIPTEN__)
  // Room for the writer to run ahead: fewer turns between it and us. Only
  // a wish; a pipe that keeps its size is read all the same.
  fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
  HeldStream s{"/proc/self/fd/" + std::to_string(fd), fd, path != nullptr, {}, 0, false, false};
  if (!keep_more(s, kStreamHeadBytes)) {
    if (s.own_fd) close(fd);
    return false;
  }
  s.whole = s.ended;
  held_streams.push_back(std::move(s));
  *held = held_streams.back().name;
  return true;
} catch (const std::bad_alloc&) {
  return dos_fail(ENOMEM);
}

bool dos_holds_stream(const std::string& held) { return stream_named(held.c_str()) != nullptr; }

int dos_keep_stream(const std::string& held, size_t limit) try {
  HeldStream* s = stream_named(held.c_str());
  if (!s || s->passed > 0) {
    dos_fail(ESPIPE);
    return -1;
  }
  // A step at a time, so that a stream longer than the limit takes no more.
  while (!s->ended && s->kept.size() <= limit) {
    const size_t step = std::min<size_t>(std::max<size_t>(s->kept.size(), 65536), limit + 1 - s->kept.size());
    if (!keep_more(*s, step)) return -1;
  }
  if (s->kept.size() > limit) return 0;
  s->whole = true;
  return 1;
} catch (const std::bad_alloc&) {
  dos_fail(ENOMEM);
  return -1;
}

bool dos_open_stream(const char* path, int* handle) {
  const HeldStream* s = path ? stream_named(path) : nullptr;
  if (!s) return false;
  while (stream_handles.count(next_handle) > 0) next_handle = next_handle + 1 < (1 << 28) ? next_handle + 1 : kFirstHandle;
  *handle = next_handle++;
  stream_handles[*handle] = StreamHandle{static_cast<size_t>(s - held_streams.data()), 0};
  return true;
}

bool dos_hold_bytes(const std::string& bytes, std::string* held) {
  // Only as long as the process: nothing is left behind however it ends.
  int to = -1;
#if defined(MFD_CLOEXEC) && !defined(__EMSCRIPTEN__)
  to = memfd_create("kanatune-text", MFD_CLOEXEC);
#endif
  if (to < 0) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/kanatune-text-XXXXXX";
    to = mkostemp(pattern.data(), O_CLOEXEC);
    if (to >= 0) unlink(pattern.c_str());
  }
  // Never under a standard handle's number.
  if (to >= 0 && to <= 2) {
    const int moved = fcntl(to, F_DUPFD_CLOEXEC, 3);
    close(to);
    to = moved;
  }
  if (to < 0) {
    dos_fail(errno);
    return false;
  }
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t w = write(to, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      dos_fail(errno);
      close(to);
      return false;
    }
    done += static_cast<size_t>(w);
  }
  *held = "/proc/self/fd/" + std::to_string(to);
  return true;
}

bool dos_is_stream_handle(int handle) { return handle_of(handle) != nullptr; }

bool dos_stream_seek(int handle, uint32_t offset) {
  StreamHandle* h = handle_of(handle);
  if (!h) return dos_fail(EBADF);
  const HeldStream& s = held_streams[h->stream];
  // Past the kept bytes a stream goes only on from where it is.
  if (offset > s.kept.size() && !s.whole && offset != s.kept.size() + s.passed) return dos_fail(ESPIPE);
  h->position = offset;
  return true;
}

long dos_stream_read(int handle, void* buffer, size_t count) {
  StreamHandle* h = handle_of(handle);
  if (!h) {
    dos_fail(EBADF);
    return -1;
  }
  HeldStream& s = held_streams[h->stream];
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  if (h->position < s.kept.size()) {
    done = std::min<size_t>(count, s.kept.size() - h->position);
    std::memcpy(out, s.kept.data() + h->position, done);
    h->position += done;
  }
  if (done == count || s.whole) return static_cast<long>(done);
  if (h->position != s.kept.size() + s.passed) {
    dos_fail(ESPIPE);
    return -1;
  }
  if (s.ended) return static_cast<long>(done);
  const long got = read_full(s.fd, out + done, count - done);
  if (got < 0) return -1;
  if (static_cast<size_t>(got) < count - done) s.ended = true;
  s.passed += static_cast<uint64_t>(got);
  h->position += static_cast<uint64_t>(got);
  return static_cast<long>(done + static_cast<size_t>(got));
}

long dos_stream_size(int handle) {
  const StreamHandle* h = handle_of(handle);
  if (!h || !held_streams[h->stream].whole) return -1;
  return static_cast<long>(held_streams[h->stream].kept.size());
}

bool dos_stream_close(int handle) { return stream_handles.erase(handle) > 0 || dos_fail(EBADF); }
