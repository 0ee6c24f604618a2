#include "host/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <string>

#include "host/dos_path.h"

namespace {

FileFault pending_fault = FileFault::none;

// True once for the fault that a test asked for.
bool fault(FileFault kind) {
  if (pending_fault != kind) return false;
  pending_fault = FileFault::none;
  return true;
}

// Opens an existing regular file. Anything else is refused before it is
// opened: opening a device acts on it (a serial line's modem signals, a
// watchdog's timer). O_NONBLOCK keeps a FIFO put in its place meanwhile from
// stalling the program before fstat finds it.
int open_regular(const std::string& host_path, int access) {
  struct stat before;
  if (stat(host_path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return -1;
  const int fd = open(host_path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    close(fd);
    return -1;
  }
  return fd;
}

int open_existing(const char* path, int access) {
  std::string host;
  if (resolve_dos_path(path, &host) != PathLookup::found) return -1;
  return open_regular(host, access);
}

long read_some(int fd, void* buffer, size_t count) {
  if (fault(FileFault::read)) return -1;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t total = 0;
  while (total < count) {
    const ssize_t n = read(fd, out + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<long>(total);
}

bool write_all(int fd, const void* buffer, size_t count) {
  if (fault(FileFault::write)) return false;
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = write(fd, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool commit_fd(int fd) {
  if (fault(FileFault::commit)) return false;
  return fsync(fd) == 0;
}

bool close_fd(int fd) {
  const bool injected = fault(FileFault::close);
  const bool closed = close(fd) == 0;
  return closed && !injected;
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string real_path(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return {};
  std::string s(r);
  std::free(r);
  return s;
}

// The file that writing to host_path would change: a symbolic link is
// followed to its last target, which may not exist yet; its directory is
// given by its real name. Empty when there is no such place.
std::string final_target(std::string host_path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(host_path.c_str(), &st) != 0) {
      if (errno != ENOENT) return {};
      const std::string dir = real_path(parent_of(host_path));
      if (dir.empty()) return {};
      return (dir == "/" ? "" : dir) + "/" + name_of(host_path);
    }
    if (!S_ISLNK(st.st_mode)) return real_path(host_path);
    char link[PATH_MAX];
    const ssize_t n = readlink(host_path.c_str(), link, sizeof link - 1);
    if (n < 0) return {};
    link[n] = '\0';
    host_path = link[0] == '/' ? std::string(link) : parent_of(host_path) + "/" + link;
  }
  return {};
}

// A name for the new text beside the target, unlikely to be taken; taken
// names are skipped by creating with O_EXCL.
std::string temp_name(const std::string& target, unsigned attempt) {
  static unsigned counter;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                      (static_cast<unsigned long>(getpid()) << 20) ^ (++counter * 2654435761UL) ^ attempt;
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix += kDigits[mix % 36];
    mix /= 36;
  }
  std::string name = name_of(target);
  if (name.size() > 200) name.resize(200);
  return parent_of(target) + "/." + name + ".kt-" + suffix;
}

bool sync_directory(const std::string& dir) {
  // A directory that may not be read, or a file system that cannot sync a
  // directory at all, leaves the rename as durable as it gets there; that is
  // no failure of this write. An I/O error is.
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES;
  const bool ok = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  close(fd);
  return ok;
}

constexpr size_t kStreamBuffer = 4096;

}  // namespace

struct TextWriter {
  int fd = -1;
  std::string temp_path;
  std::string target_path;
  size_t used = 0;
  bool failed = false;
  char buffer[kStreamBuffer];
};

void inject_file_fault(FileFault kind) { pending_fault = kind; }

int dos_open(const char* path, OpenMode mode) {
  if (mode == OpenMode::write) {
    if (fault(FileFault::open_write)) return -1;
    return open_existing(path, O_WRONLY);
  }
  return open_existing(path, O_RDONLY);
}

bool dos_seek(int handle, uint32_t offset) {
  return lseek(handle, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

long dos_read(int handle, void* buffer, size_t count) { return read_some(handle, buffer, count); }

bool dos_read_exact(int handle, void* buffer, size_t count) {
  const long n = read_some(handle, buffer, count);
  return n >= 0 && static_cast<size_t>(n) == count;
}

bool dos_write(int handle, const void* buffer, size_t count) { return write_all(handle, buffer, count); }

long dos_file_size(int handle) {
  struct stat st;
  if (fstat(handle, &st) != 0 || st.st_size > LONG_MAX) return -1;
  return static_cast<long>(st.st_size);
}

bool dos_commit(int handle) { return commit_fd(handle); }

bool dos_close(int handle) { return close_fd(handle); }

TextWriter* text_create(const char* path) {
  std::string host;
  if (resolve_dos_path(path, &host) == PathLookup::not_found) return nullptr;
  const std::string target = final_target(host);
  if (target.empty()) return nullptr;

  struct stat old{};
  const bool exists = stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return nullptr;
  if (exists) {
    if (!S_ISREG(old.st_mode)) return nullptr;
    // The new text takes the place of the old file, so the old file must be
    // one that may be written: a read-only file stays read-only.
    if (fault(FileFault::open_write)) return nullptr;
    const int probe = open_regular(target, O_WRONLY);
    if (probe < 0) return nullptr;
    close(probe);
  }
  if (fault(FileFault::create)) return nullptr;

  auto* w = new (std::nothrow) TextWriter;
  if (!w) return nullptr;
  w->target_path = target;
  // A new file gets 0666 less the umask from open itself; an old file's
  // owner and mode are carried over before any text is in the new one.
  const mode_t create_mode = exists ? 0600 : 0666;
  for (unsigned attempt = 0; attempt < 100 && w->fd < 0; ++attempt) {
    w->temp_path = temp_name(target, attempt);
    w->fd = open(w->temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
    if (w->fd < 0 && errno != EEXIST) break;
  }
  if (w->fd < 0) {
    delete w;
    return nullptr;
  }
  if (exists) {
    // Only root may give a file away; a user's own file keeps its owner.
    if (fchown(w->fd, old.st_uid, old.st_gid) != 0) {
      (void)fchown(w->fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (fchmod(w->fd, old.st_mode & 07777) != 0) {
      text_abandon(w);
      return nullptr;
    }
  }
  return w;
}

namespace {

bool flush_writer(TextWriter* w) {
  if (w->failed) return false;
  if (w->used > 0 && !write_all(w->fd, w->buffer, w->used)) w->failed = true;
  w->used = 0;
  return !w->failed;
}

bool put_byte(TextWriter* w, char byte) {
  if (w->used == kStreamBuffer && !flush_writer(w)) return false;
  w->buffer[w->used++] = byte;
  return true;
}

}  // namespace

bool text_write(TextWriter* writer, const char* bytes, size_t count) {
  if (!writer || writer->failed) return false;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\n' && !put_byte(writer, '\r')) return false;
    if (!put_byte(writer, bytes[i])) return false;
  }
  return true;
}

bool text_close(TextWriter* writer) {
  if (!writer) return false;
  bool ok = flush_writer(writer) && commit_fd(writer->fd);
  ok = close_fd(writer->fd) && ok;
  writer->fd = -1;
  ok = ok && rename(writer->temp_path.c_str(), writer->target_path.c_str()) == 0;
  if (!ok) {
    unlink(writer->temp_path.c_str());
    delete writer;
    return false;
  }
  // The rename is durable only with its directory.
  ok = sync_directory(parent_of(writer->target_path));
  delete writer;
  return ok;
}

void text_abandon(TextWriter* writer) {
  if (!writer) return;
  if (writer->fd >= 0) close(writer->fd);
  unlink(writer->temp_path.c_str());
  delete writer;
}
