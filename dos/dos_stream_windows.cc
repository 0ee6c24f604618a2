// Streams on Windows: standard input and named pipes, read with ReadFile on
// their own handle as they come, their first bytes kept as on POSIX.
// Standard input redirected from a file is that file, read at any place
// through the same handle. Held streams go by names that no Windows file
// can have ('<' is not allowed in one), so none hides a file.
#include "dos/dos_stream.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "dos/dos_error.h"
#include "dos/windows_files.h"
#include "text/sjis_codec.h"

namespace {

struct HeldStream {
  std::string name;
  HANDLE handle;
  bool own_handle;
  bool file;           // standard input from a file: read at any place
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

// Up to count bytes from where the handle is, or from at when given (a
// file); fewer only at the end. -1 when a read failed.
long read_full(HANDLE handle, char* into, size_t count, const uint64_t* at = nullptr) {
  size_t total = 0;
  while (total < count) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(count - total, 1u << 30));
    DWORD got = 0;
    OVERLAPPED where{};
    if (at) {
      const uint64_t offset = *at + total;
      where.Offset = static_cast<DWORD>(offset);
      where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    }
    if (!ReadFile(handle, into + total, want, &got, at ? &where : nullptr)) {
      const DWORD error = GetLastError();
      // The writer closed its end, or the file ends.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
      // A handle of no readable kind (a folder; wine gives one for a
      // standard input closed before the start) is no open stream.
      dos_fail(error == ERROR_INVALID_FUNCTION ? EBADF : windows_errno(error));
      return -1;
    }
    if (got == 0) break;
    total += got;
  }
  return static_cast<long>(total);
}

// Reads up to count more bytes onto the kept ones; false when a read failed.
bool keep_more(HeldStream& s, size_t count) {
  const size_t before = s.kept.size();
  s.kept.resize(before + count);
  const long got = read_full(s.handle, s.kept.data() + before, count);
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

// Null when there is none: a standard input closed before the start is
// no handle, or one of no kind.
HANDLE standard_input() {
  const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
  if (GetFileType(h) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return nullptr;
  return h;
}

// A pipe lives only in the pipe namespace: told by the name, without an
// open, which would take the one connection a pipe's server may offer. Its
// names are the server's, not found as MS-DOS finds names, and spelled
// alike in Shift-JIS and UTF-8 up to the name.
bool in_pipe_namespace(const char* path) {
  if (std::strlen(path) < 10) return false;
  std::string start(path, 9);
  for (char& c : start) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return start == "\\\\.\\pipe\\" || start == "\\\\?\\pipe\\";
}

HANDLE open_pipe(const char* path) {
  std::string host;
  std::wstring wide;
  if (!in_pipe_namespace(path) || !sjis_to_utf8(path, &host) || !windows_wide_path(host.c_str(), &wide)) {
    dos_fail(ENOENT);
    return nullptr;
  }
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    dos_fail(windows_errno(GetLastError()));
    return nullptr;
  }
  if (GetFileType(h) != FILE_TYPE_PIPE) {
    dos_fail(DOS_ERROR_NOT_A_FILE);
    CloseHandle(h);
    return nullptr;
  }
  return h;
}

}  // namespace

const char* dos_stream_hold_reason() {
  return N_("more than the 96 MiB kanatune holds of standard input or a pipe");
}

// A name of the pipe namespace that no server has made is no stream, but
// a file not there. Waiting for the pipe connects to nothing.
bool dos_names_stream(const char* path) try {
  std::string host;
  std::wstring wide;
  if (!path || !in_pipe_namespace(path) || !sjis_to_utf8(path, &host) || !windows_wide_path(host.c_str(), &wide)) {
    return false;
  }
  return WaitNamedPipeW(wide.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
} catch (const std::bad_alloc&) {
  return false;  // then a stream is found when it is opened
}

bool dos_standard_input_streams() {
  const HANDLE h = standard_input();
  return !h || GetFileType(h) != FILE_TYPE_DISK;
}

bool dos_hold_stream(const char* path, std::string* held) try {
  HANDLE h = nullptr;
  bool file = false;
  if (!path) {
    // A closed standard input is no empty file.
    h = standard_input();
    if (!h) return dos_fail(EBADF);
    file = GetFileType(h) == FILE_TYPE_DISK;
  } else if (!(h = open_pipe(path))) {
    return false;
  }
  const std::string name = (path ? "<pipe " : "<standard input ") + std::to_string(held_streams.size()) + ">";
  HeldStream s{name, h, path != nullptr, file, {}, 0, false, false};
  // A file can be read at any place, as often as wanted.
  if (file) {
    s.whole = true;
  } else if (!keep_more(s, kStreamHeadBytes)) {
    if (s.own_handle) CloseHandle(h);
    return false;
  } else {
    s.whole = s.ended;
  }
  held_streams.push_back(std::move(s));
  *held = held_streams.back().name;
  return true;
} catch (const std::bad_alloc&) {
  return dos_fail(ENOMEM);
}

bool dos_holds_stream(const std::string& held) {
  const HeldStream* s = stream_named(held.c_str());
  return s && !s->file;
}

int dos_keep_stream(const std::string& held, size_t limit) try {
  HeldStream* s = stream_named(held.c_str());
  if (!s || s->file || s->passed > 0) {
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
  while (stream_handles.count(next_handle) > 0) {
    next_handle = next_handle + 1 < (1 << 28) ? next_handle + 1 : kFirstHandle;
  }
  *handle = next_handle++;
  stream_handles[*handle] = StreamHandle{static_cast<size_t>(s - held_streams.data()), 0};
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
  if (s.file) {
    const long got = read_full(s.handle, out, count, &h->position);
    if (got > 0) h->position += static_cast<uint64_t>(got);
    return got;
  }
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
  const long got = read_full(s.handle, out + done, count - done);
  if (got < 0) return -1;
  if (static_cast<size_t>(got) < count - done) s.ended = true;
  s.passed += static_cast<uint64_t>(got);
  h->position += static_cast<uint64_t>(got);
  return static_cast<long>(done + static_cast<size_t>(got));
}

long dos_stream_size(int handle) {
  const StreamHandle* h = handle_of(handle);
  if (!h) return -1;
  const HeldStream& s = held_streams[h->stream];
  if (s.file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(s.handle, &size) || size.QuadPart > 0x7FFFFFFF) return -1;
    return static_cast<long>(size.QuadPart);
  }
  return s.whole ? static_cast<long>(s.kept.size()) : -1;
}

bool dos_stream_close(int handle) { return stream_handles.erase(handle) > 0 || dos_fail(EBADF); }

bool dos_names_device(const char* path) {
  if (!path) return false;
  // The devices every Windows has under every folder; others are not files
  // kanatune writes as streams.
  std::string name = path;
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
  if (!name.empty() && name.back() == ':') name.pop_back();
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return name == "NUL" || name == "CON";
}

bool dos_hold_bytes(const std::string& bytes, std::string* held) try {
  // Held whole from the start, read from any place as often as wanted.
  const std::string name = "<text " + std::to_string(held_streams.size()) + ">";
  held_streams.push_back(HeldStream{name, nullptr, false, false, bytes, 0, true, true});
  *held = held_streams.back().name;
  return true;
} catch (const std::bad_alloc&) {
  return dos_fail(ENOMEM);
}
