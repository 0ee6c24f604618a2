#include "dos/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "dos/dos_error.h"
#include "dos/dos_path.h"
#include "dos/dos_stream.h"
#include "dos/file_system.h"
#include "image/image_file.h"
#include "image/image_path.h"
#include "dos/journal.h"

namespace {

FileSystem& fs() { return file_system(); }

// The reason of a failure, for the messages that follow it.
bool fail_with(int code) {
  dos_set_error(code);
  return false;
}
int fail_with_errno() {
  dos_set_error(errno);
  return -1;
}

// While something is being written, the signals that would end the program
// wait, so that no file is left half written; the faults that a bug raises
// cannot wait. A file-size limit makes the write fail rather than end the
// program: the signal it raises is ignored then (a blocked one would only
// wait to end the program afterwards).
int writing = 0;
sigset_t mask_before_writing;
struct sigaction xfsz_before_writing;

void begin_writing() {
  if (writing++ > 0) return;
  sigset_t held;
  sigfillset(&held);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGXFSZ}) sigdelset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &mask_before_writing);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &xfsz_before_writing);
}

void end_writing() {
  if (writing == 0 || --writing > 0) return;
  sigaction(SIGXFSZ, &xfsz_before_writing, nullptr);
  sigprocmask(SIG_SETMASK, &mask_before_writing, nullptr);  // what waited happens now
}

// The handles open for writing, each holding the signals until it closes,
// with the host path each was opened by.
std::map<int, std::string> write_handles;

// Without any write permission bit a file is read-only, for root too.
bool read_only(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// How long an open waits for another process's lock on the file.
constexpr long kLockWaitMs = 2000;

long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Takes the lock, waiting until the deadline while another holds it. A
// file system that keeps no locks (some network and FUSE mounts) is used
// without: refusing every file there would help no one.
bool take_lock(int fd, short type, long deadline) {
  for (;;) {
    if (fs().lock(fd, type) == 0) return true;
    if (errno == ENOLCK || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return true;
    if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || now_ms() >= deadline) return false;
    const struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

// A process's descriptor under /proc (what /dev/stdin and /dev/fd/N come
// to, and where a held stream is read): the kernel alone knows the file
// such a link stands for, so it is opened through the link, not by the
// name the link reads.
bool descriptor_link(const std::string& path) {
  if (path.compare(0, 6, "/proc/") != 0) return false;
  const size_t slash = path.rfind('/');
  if (slash < 9 || path.compare(slash - 3, 4, "/fd/") != 0) return false;
  return path.find('/', 6) == slash - 3;
}

// lstat, but through a descriptor's link.
int status_of(const std::string& path, struct stat* st) {
  return descriptor_link(path) ? stat(path.c_str(), st) : lstat(path.c_str(), st);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int open_regular(const std::string& host_path, int access, struct stat* opened, long deadline);

// Rolls back the journal that a crashed writer left beside the file, with
// a handle and a lock of its own: a reader's shared lock would keep it out.
bool recover_beside(const std::string& host_path, long deadline) {
  const int fd = open_regular(host_path, O_RDWR, nullptr, deadline);
  if (fd < 0) return false;  // a file that cannot be written cannot be rolled back
  fs().close(fd);
  return true;
}

constexpr int kOpenAgain = 1;

// Makes the open file at fd ready: blocking again, locked, still the file
// at the name, with no journal beside it. 0 when it is; kOpenAgain when
// the name is to be opened again; -1 when the open fails (fd then closed).
int lock_and_check(int fd, const std::string& host_path, int access, long deadline, struct stat& st) {
  const bool writes = (access & O_ACCMODE) != O_RDONLY;
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    fail_with(errno);
    fs().close(fd);
    return -1;
  }
  if (!take_lock(fd, writes ? F_WRLCK : F_RDLCK, deadline)) {
    const bool busy = errno == EAGAIN || errno == EACCES || errno == EINTR;
    fail_with(busy ? DOS_ERROR_BUSY : errno);
    fs().close(fd);
    if (busy) errno = EWOULDBLOCK;  // another process is still at it
    return -1;
  }
  struct stat now;
  if (status_of(host_path, &now) != 0 || !same_file(now, st)) {
    fs().close(fd);
    return kOpenAgain;
  }
  if (journal_present(host_path)) {
    // Rolling back reads and writes, with a lock of its own.
    if ((access & O_ACCMODE) != O_RDWR) {
      fs().close(fd);
      try {
        if (recover_beside(host_path, deadline)) return kOpenAgain;
      } catch (const std::bad_alloc&) {
        fail_with(ENOMEM);
        errno = ENOMEM;
        return -1;
      }
      if (errno != EWOULDBLOCK && errno != ENOMEM) {
        fail_with(DOS_ERROR_JOURNAL);
        errno = ENOTRECOVERABLE;
      }
      return -1;
    }
    if (!journal_recover(fd, host_path)) {
      fail_with(DOS_ERROR_JOURNAL);
      fs().close(fd);
      errno = ENOTRECOVERABLE;
      return -1;
    }
  }
  if (fs().fstat(fd, &st) != 0) {
    fail_with(errno);
    fs().close(fd);
    return -1;
  }
  return 0;
}

// Opens an existing regular file at a path without symbolic links (see
// follow_links). Anything else is refused before it is opened: opening a
// device acts on it (a serial line's modem signals, a watchdog's timer).
// O_NONBLOCK keeps a FIFO put in its place meanwhile from stalling the
// program before fstat finds it. The file is locked, shared for reading
// and exclusively for writing, and the journal of a writer that did not
// finish is rolled back first. *opened receives its status.
int open_regular(const std::string& host_path, int access, struct stat* opened, long deadline) {
  const bool writes = (access & O_ACCMODE) != O_RDONLY;
  // A writer that waited may find the name given to another file meanwhile.
  for (int attempt = 0; attempt < 8; ++attempt) {
    struct stat before;
    if (status_of(host_path, &before) != 0) return fail_with_errno();
    if (!S_ISREG(before.st_mode)) {
      fail_with(S_ISDIR(before.st_mode) ? EISDIR : DOS_ERROR_NOT_A_FILE);
      return -1;
    }
    if (writes && read_only(before)) {
      fail_with(DOS_ERROR_READ_ONLY);
      return -1;
    }
    const int no_follow = descriptor_link(host_path) ? 0 : O_NOFOLLOW;
    const int fd = fs().open(host_path.c_str(), access | O_NONBLOCK | O_NOCTTY | no_follow | O_CLOEXEC, 0);
    if (fd < 0) return fail_with_errno();
    struct stat st;
    if (fs().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writes && read_only(st))) {
      fail_with(errno);
      fs().close(fd);
      return -1;
    }
    // Memory that runs out past here must not leave the file open and locked.
    try {
      const int got = lock_and_check(fd, host_path, access, deadline, st);
      if (got == kOpenAgain) continue;
      if (got < 0) return -1;
    } catch (...) {
      fs().close(fd);
      throw;
    }
    if (opened) *opened = st;
    return fd;
  }
  fail_with(DOS_ERROR_BUSY);  // the name went on changing hands
  return -1;
}

int open_regular(const std::string& host_path, int access, struct stat* opened = nullptr) {
  return open_regular(host_path, access, opened, now_ms() + kLockWaitMs);
}

std::string follow_links(const std::string& path, bool may_be_missing);

int open_existing(const char* path, int access) {
  std::string host;
  if (resolve_dos_path(path, &host) != PathLookup::found) {
    fail_with(ENOENT);
    return -1;
  }
  const std::string target = follow_links(host, false);
  if (target.empty()) return fail_with_errno();
  return open_regular(target, access);
}

long read_some(int fd, void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t total = 0;
  while (total < count) {
    const ssize_t n = fs().read(fd, out + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_with_errno();
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<long>(total);
}

bool write_all(int fd, const void* buffer, size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = fs().write(fd, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_with(errno);
    }
    if (n == 0) return fail_with(ENOSPC);
    done += static_cast<size_t>(n);
  }
  return true;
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

// A symbolic link in a sticky directory that others may write is followed
// only when it is this user's or the directory owner's, as the kernel's
// fs.protected_symlinks has it: else another user could plant a link there
// that points where this user may write and they may not.
bool may_follow(const std::string& dir, const struct stat& link) {
  struct stat d;
  if (lstat(dir.empty() ? "/" : dir.c_str(), &d) != 0) return false;
  if ((d.st_mode & S_ISVTX) == 0 || (d.st_mode & S_IWOTH) == 0) return true;
  return link.st_uid == geteuid() || link.st_uid == d.st_uid;
}

// The absolute path of the file that host_path names, with every symbolic
// link followed as the kernel follows it for this user. The last name may
// be missing when may_be_missing (a file to create; its directory must
// exist). Empty when there is no such place.
std::string follow_links(const std::string& path, bool may_be_missing) {
  std::string start = path;
  if (start.empty()) return {};
  if (start[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return {};  // with errno
    start = std::string(cwd) + "/" + start;
  }
  // The names still to walk, the next one last.
  std::vector<std::string> todo;
  auto push_all = [&todo](const std::string& p) {
    size_t end = p.size();
    while (end > 0) {
      const size_t slash = p.rfind('/', end - 1);
      const size_t begin = slash == std::string::npos ? 0 : slash + 1;
      if (end > begin) todo.push_back(p.substr(begin, end - begin));
      if (slash == std::string::npos) break;
      end = slash;
    }
  };
  push_all(start);
  std::string done;  // "" is the root
  int links = 0;
  while (!todo.empty()) {
    const std::string name = todo.back();
    todo.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      const size_t slash = done.rfind('/');
      done = slash == std::string::npos ? std::string() : done.substr(0, slash);
      continue;
    }
    const std::string next = done + "/" + name;
    struct stat st;
    if (lstat(next.c_str(), &st) != 0) {
      if (errno == ENOENT && may_be_missing && todo.empty()) return next;
      return {};  // with errno
    }
    if (S_ISLNK(st.st_mode) && descriptor_link(next) && todo.empty()) return next;
    if (S_ISLNK(st.st_mode)) {
      if (++links > 40) {
        errno = ELOOP;
        return {};
      }
      if (!may_follow(done, st)) {
        errno = EACCES;  // as the kernel refuses such a link
        return {};
      }
      char link[PATH_MAX];
      const ssize_t n = readlink(next.c_str(), link, sizeof link - 1);
      if (n <= 0) {
        if (n == 0) errno = ENOENT;
        return {};
      }
      link[n] = '\0';
      if (link[0] == '/') done.clear();
      push_all(link);
      continue;
    }
    if (!todo.empty() && !S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return {};
    }
    done = next;
  }
  return done.empty() ? "/" : done;
}

// The new text is written beside the target under a hidden name that tells
// whose it is: ".NAME.kanatune-PID". No other program makes such a name.
constexpr char kTempMarker[] = ".kanatune-";

std::string temp_prefix(const std::string& target) {
  std::string name = name_of(target);
  if (name.size() > 200) name.resize(200);
  return "." + name + kTempMarker;
}

std::string temp_name(const std::string& target) {
  return parent_of(target) + "/" + temp_prefix(target) + std::to_string(getpid());
}

// The temporary files of ours in the directory whose process is gone.
void find_stale(DIR* d, const std::string& dir, const std::string& prefix, std::vector<std::string>* stale) {
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(digits.c_str()));
    struct stat st;
    const std::string path = dir + "/" + name;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH)) stale->push_back(path);
  }
}

// Removes what a process killed while writing the target left beside it: a
// temporary file of ours whose process is gone (or is this one, which writes
// one file at a time).
void remove_stale_temporaries(const std::string& target) {
  const std::string dir = parent_of(target);
  const std::string prefix = temp_prefix(target);
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  try {
    find_stale(d, dir, prefix, &stale);
  } catch (const std::bad_alloc&) {
    closedir(d);
    throw;
  }
  closedir(d);
  for (const std::string& path : stale) fs().unlink(path.c_str());
}

// Syncs the directory, so that a rename outlives a crash. The new text is
// in place already: a directory that cannot be synced changes nothing of
// that, and the write has succeeded all the same.
void sync_directory(const std::string& dir) {
  const int fd = fs().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  fs().sync(fd);
  fs().close(fd);
}

constexpr size_t kStreamBuffer = 4096;
// A written stream's writes start small, as most text files are, and
// double up to the largest.
constexpr size_t kWriteBuffer = 256 * 1024;

}  // namespace

struct TextWriter {
  int fd = -1;         // the temporary file; -1 in place
  int target_fd = -1;  // the file to replace, locked; -1 for a new file
  struct stat target_st {};
  TextTargetCheck check = nullptr;
  // In place the whole new text is gathered first: it goes in only when
  // complete. Else the temporary file is streamed.
  bool in_place = false;
  char* text = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  // Straight to a stream (standard output, a FIFO): no file beside it; the
  // descriptor is ours to close unless it is standard output.
  bool stream = false;
  bool own_fd = false;
  // Into a disk image: the whole new text, put in at close.
  bool in_image = false;
  std::string image_path;
  std::string temp_path;
  std::string target_path;
  size_t used = 0;
  size_t next_write = kStreamBuffer;  // the buffer's size for now
  size_t unstarted = 0;  // bytes written since the device was last started on them
  bool failed = false;
  char buffer[kWriteBuffer];
  ~TextWriter() { std::free(text); }
};

namespace {

int open_host_file(const char* path, OpenMode mode);

}  // namespace

namespace {

// The host file a path reads; false when there is none.
bool host_file_of(const char* path, struct stat* st) {
  std::string dos = path;
  std::string image, inner;
  if (names_file_in_image(path) && split_image_path(dos, &image, &inner)) dos = image;
  std::string host;
  if (resolve_dos_path(dos.c_str(), &host) != PathLookup::found) return false;
  const std::string target = follow_links(host, false);
  return !target.empty() && stat(target.c_str(), st) == 0;
}

}  // namespace

bool dos_same_host_file(const char* a, const char* b) try {
  struct stat sa, sb;
  return host_file_of(a, &sa) && host_file_of(b, &sb) && same_file(sa, sb);
} catch (const std::bad_alloc&) {
  return true;  // taken for the same: the caller then keeps to one handle
}

int dos_open(const char* path, OpenMode mode) try {
  errno = 0;
  if (int image_handle; open_in_image(path, mode, &image_handle)) return image_handle;
  return open_host_file(path, mode);
} catch (const std::bad_alloc&) {
  fail_with(ENOMEM);
  errno = ENOMEM;
  return -1;
}

namespace {

int open_host_file(const char* path, OpenMode mode) try {
  if (mode == OpenMode::read) return open_existing(path, O_RDONLY);
  begin_writing();
  std::string host;
  std::string target;
  int fd = -1;
  if (resolve_dos_path(path, &host) != PathLookup::found) {
    fail_with(ENOENT);
  } else if ((target = follow_links(host, false)).empty()) {
    fail_with(errno);
  } else {
    fd = open_regular(target, mode == OpenMode::write ? O_WRONLY : O_RDWR);
  }
  if (fd < 0) {
    end_writing();
    return -1;
  }
  try {
    write_handles[fd] = target;
  } catch (const std::bad_alloc&) {
    fs().close(fd);
    end_writing();
    fail_with(ENOMEM);
    errno = ENOMEM;
    return -1;
  }
  return fd;
} catch (const std::bad_alloc&) {
  if (mode != OpenMode::read) end_writing();
  fail_with(ENOMEM);
  errno = ENOMEM;
  return -1;
}

// Into a file in a disk image the ranges gather and go in together, all
// or nothing, when committed.
bool write_image_ranges(int handle, const WriteRange* ranges, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (ranges[i].at > UINT32_MAX || !image_seek(handle, static_cast<uint32_t>(ranges[i].at)) ||
        !image_write(handle, ranges[i].bytes, ranges[i].size)) {
      return false;
    }
  }
  return image_commit(handle);
}

}  // namespace

bool dos_open_failed_to_read() { return errno == ENOMEM || errno == EWOULDBLOCK || errno == ENOTRECOVERABLE; }

bool dos_write_host_ranges(int handle, const WriteRange* ranges, size_t count) try {
  const auto it = write_handles.find(handle);
  if (it == write_handles.end()) return fail_with(EBADF);
  return journal_write(handle, it->second, ranges, count, kKeepSize);
} catch (const std::bad_alloc&) {
  return fail_with(ENOMEM);
}

bool dos_write_ranges(int handle, const WriteRange* ranges, size_t count) {
  if (is_image_handle(handle)) return write_image_ranges(handle, ranges, count);
  return dos_write_host_ranges(handle, ranges, count);
}

bool dos_seek(int handle, uint32_t offset) {
  if (is_image_handle(handle)) return image_seek(handle, offset);
  return fs().seek(handle, static_cast<off_t>(offset)) != static_cast<off_t>(-1) || fail_with(errno);
}

long dos_read(int handle, void* buffer, size_t count) {
  if (is_image_handle(handle)) return image_read(handle, buffer, count);
  return read_some(handle, buffer, count);
}

bool dos_read_exact(int handle, void* buffer, size_t count) {
  const long n = dos_read(handle, buffer, count);
  return n >= 0 && static_cast<size_t>(n) == count;
}

bool dos_write(int handle, const void* buffer, size_t count) {
  if (is_image_handle(handle)) return image_write(handle, buffer, count);
  return write_all(handle, buffer, count);
}

long dos_file_size(int handle) {
  if (is_image_handle(handle)) return image_file_size(handle);
  struct stat st;
  if (fs().fstat(handle, &st) != 0 || st.st_size > LONG_MAX) return -1;
  return static_cast<long>(st.st_size);
}

bool dos_commit(int handle) {
  if (is_image_handle(handle)) return image_commit(handle);
  return fs().sync(handle) == 0 || fail_with(errno);
}

bool dos_close(int handle) {
  if (is_image_handle(handle)) return image_close(handle);
  const bool closed = fs().close(handle) == 0 || fail_with(errno);
  if (write_handles.erase(handle) > 0) end_writing();
  return closed;
}

namespace {

// Gives the temporary file every extended attribute of the old one (its
// ACLs among them). False when one cannot be kept.
bool copy_attributes(int from, int to) {
  ssize_t size = fs().flistxattr(from, nullptr, 0);
  if (size < 0) return errno == ENOTSUP;  // a file system without them
  if (size == 0) return true;
  std::vector<char> names(static_cast<size_t>(size));
  size = fs().flistxattr(from, names.data(), names.size());
  if (size < 0) return false;
  std::vector<char> value;
  for (ssize_t at = 0; at < size;) {
    const char* name = names.data() + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    const ssize_t length = fs().fgetxattr(from, name, nullptr, 0);
    if (length < 0) return false;
    value.resize(static_cast<size_t>(length) + 1);
    const ssize_t got = fs().fgetxattr(from, name, value.data(), static_cast<size_t>(length));
    if (got < 0 || fs().fsetxattr(to, name, value.data(), static_cast<size_t>(got)) != 0) return false;
  }
  return true;
}

// A temporary file beside the target that can take the target's place and
// be, to the byte and the owner, what the old file was but for its text.
// False when the directory takes no new file or the owner, group, mode or
// an extended attribute would not be the same.
bool make_temporary(TextWriter* w, const struct stat* old) {
  remove_stale_temporaries(w->target_path);
  w->temp_path = temp_name(w->target_path);
  // A new file gets 0666 less the umask from open itself.
  const int fd = fs().open(w->temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           old ? 0600 : 0666);
  if (fd < 0) return fail_with(errno);
  if (old) {
    // Only root may give a file away; a user may still keep its group.
    if (fs().fchown(fd, old->st_uid, old->st_gid) != 0) fs().fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    struct stat now;
    bool attributes = false;
    try {
      attributes = copy_attributes(w->target_fd, fd);
    } catch (const std::bad_alloc&) {
      attributes = false;  // kept in place instead
    }
    const bool same = fs().fchmod(fd, old->st_mode & 07777) == 0 && attributes && fs().fstat(fd, &now) == 0 &&
                      now.st_uid == old->st_uid && now.st_gid == old->st_gid &&
                      (now.st_mode & 07777) == (old->st_mode & 07777);
    if (!same) {
      fail_with(errno);
      fs().close(fd);
      fs().unlink(w->temp_path.c_str());
      return false;
    }
  }
  w->fd = fd;
  return true;
}

TextWriter* give_up(TextWriter* w) {
  if (w->target_fd >= 0) fs().close(w->target_fd);
  delete w;
  end_writing();
  return nullptr;
}

int any_file(int) { return 1; }

// The name still names the file opened, and the file is still one to replace.
TextOutcome still_the_target(const TextWriter* w) {
  struct stat now;
  const bool same = lstat(w->target_path.c_str(), &now) == 0 && same_file(now, w->target_st);
  if (!same) return TextOutcome::name_taken;
  const int kind = w->check(w->target_fd);
  return kind > 0 ? TextOutcome::done : kind == 0 ? TextOutcome::not_the_kind : TextOutcome::failed;
}

TextWriter* prepare_writer(TextWriter* w, const std::string& target, TextTargetCheck check, bool exists,
                           TextOutcome* why);

TextWriter* create_writer(const char* path, TextTargetCheck check, TextOutcome* why) {
  *why = TextOutcome::failed;
  // Into a disk image the text goes whole, once complete.
  if (names_file_in_image(path)) {
    auto* w = new (std::nothrow) TextWriter;
    if (!w) {
      fail_with(ENOMEM);
      return nullptr;
    }
    begin_writing();
    w->in_place = true;
    w->in_image = true;
    w->check = check;  // none: only a new file, which the image decides under its lock
    try {
      w->image_path = path;
    } catch (const std::bad_alloc&) {
      give_up(w);
      throw;
    }
    return w;
  }
  std::string host;
  if (resolve_dos_path(path, &host) == PathLookup::not_found) {
    fail_with(ENOENT);
    return nullptr;
  }
  const std::string target = follow_links(host, true);
  if (target.empty()) {
    fail_with(errno);
    return nullptr;
  }
  struct stat st;
  const bool exists = lstat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    fail_with(errno);
    return nullptr;
  }
  if (exists && !check) {
    *why = TextOutcome::name_taken;
    return nullptr;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    fail_with(S_ISDIR(st.st_mode) ? EISDIR : DOS_ERROR_NOT_A_FILE);
    return nullptr;
  }

  auto* w = new (std::nothrow) TextWriter;
  if (!w) {
    fail_with(ENOMEM);
    return nullptr;
  }
  begin_writing();
  try {
    return prepare_writer(w, target, check, exists, why);
  } catch (const std::bad_alloc&) {
    give_up(w);
    throw;
  }
}

TextWriter* prepare_writer(TextWriter* w, const std::string& target, TextTargetCheck check, bool exists,
                           TextOutcome* why) {
  w->target_path = target;
  w->check = check;
  if (!exists) return make_temporary(w, nullptr) ? w : give_up(w);

  // The new text takes the place of the old file, so the old file must be
  // one that may be written: a read-only file stays read-only. It stays
  // open and locked until it has been replaced.
  w->target_fd = open_regular(target, O_RDWR, &w->target_st);
  if (w->target_fd < 0) return give_up(w);
  const TextOutcome same = still_the_target(w);
  if (same != TextOutcome::done) {
    *why = same;
    return give_up(w);
  }
  // A hard link would keep the old text under its other names.
  if (w->target_st.st_nlink <= 1 && make_temporary(w, &w->target_st)) return w;
  w->in_place = true;
  return w;
}

}  // namespace

TextWriter* text_create(const char* path, TextTargetCheck check, TextOutcome* why) try {
  return create_writer(path, check, why);
} catch (const std::bad_alloc&) {
  fail_with(ENOMEM);
  *why = TextOutcome::failed;
  return nullptr;
}

TextWriter* text_create(const char* path) {
  TextOutcome why;
  return text_create(path, any_file, &why);
}

namespace {

// A long text: the device starts on what is written while the rest is
// made, and the flush at the close waits for less. Only a hint, given
// every few megabytes: each one costs the device a round of requests.
void start_device(TextWriter* w, size_t written) {
  constexpr size_t kStartEvery = size_t{4} << 20;
  w->unstarted += written;
  if (w->unstarted < kStartEvery) return;
  w->unstarted = 0;
#if defined(SYNC_FILE_RANGE_WRITE) && !defined(__EMSCRIPTEN__)
  sync_file_range(w->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool flush_writer(TextWriter* w) {
  if (w->failed) return false;
  if (w->used > 0 && !write_all(w->fd, w->buffer, w->used)) w->failed = true;
  const size_t written = w->used;
  w->used = 0;
  if (w->next_write < kWriteBuffer) {
    w->next_write *= 2;
  } else {
    start_device(w, written);
  }
  return !w->failed;
}

// Room in the in-place text for count bytes more; memory that runs out
// fails the write.
bool grow_text(TextWriter* w, size_t count) {
  if (count <= w->capacity - w->length) return true;
  size_t capacity = w->capacity < 4096 ? 4096 : w->capacity;
  while (capacity - w->length < count) {
    if (capacity > SIZE_MAX / 2) return fail_with(ENOMEM);
    capacity *= 2;
  }
  auto* text = static_cast<char*>(std::realloc(w->text, capacity));
  if (!text) return fail_with(ENOMEM);
  w->text = text;
  w->capacity = capacity;
  return true;
}

bool append_text(TextWriter* w, const char* bytes, size_t count) {
  if (count == 0) return true;
  if (!grow_text(w, count)) {
    w->failed = true;
    return false;
  }
  std::memcpy(w->text + w->length, bytes, count);
  w->length += count;
  return true;
}

#if defined(__GNUC__)
using Bytes = unsigned char __attribute__((vector_size(16)));
using Words = uint64_t __attribute__((vector_size(16)));

// The first lane of 0xFF in memory order, 16 for none.
size_t first_hit(Bytes hits) {
  const Words w = reinterpret_cast<Words>(hits);
  if ((w[0] | w[1]) == 0) return 16;
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(w[0] ? std::countr_zero(w[0]) : 64 + std::countr_zero(w[1])) / 8;
  } else {
    return static_cast<size_t>(w[0] ? std::countl_zero(w[0]) : 64 + std::countl_zero(w[1])) / 8;
  }
}
#endif

// Copies bytes into [out, out + room) with each LF as CR LF, for as long as
// room is left for 32 bytes and a CR LF; returns the bytes taken and puts
// what was written in *written. Runs up to a line end go 32 bytes at a
// time where the compiler offers vectors: a block is stored whole and
// counts up to its first LF.
size_t expand_line_ends(const char* in, size_t count, char* out, size_t room, size_t* written) {
  constexpr size_t kBlock = 32;
  size_t i = 0, o = 0;
  while (i < count && o + kBlock + 2 <= room) {
#if defined(__GNUC__)
    if (i + kBlock <= count) {
      Bytes low, high;
      std::memcpy(&low, in + i, 16);
      std::memcpy(&high, in + i + 16, 16);
      std::memcpy(out + o, &low, 16);
      std::memcpy(out + o + 16, &high, 16);
      const Bytes low_hits = low == '\n', high_hits = high == '\n';
      const Words any = reinterpret_cast<Words>(low_hits | high_hits);
      if ((any[0] | any[1]) == 0) {
        i += kBlock;
        o += kBlock;
        continue;
      }
      size_t at = first_hit(low_hits);
      if (at == 16) at += first_hit(high_hits);
      o += at;
      out[o++] = '\r';
      out[o++] = '\n';
      i += at + 1;
      continue;
    }
#endif
    if (in[i] == '\n') out[o++] = '\r';
    out[o++] = in[i++];
  }
  *written = o;
  return i;
}

// The bytes into the stream with each LF as CR LF.
bool put_text(TextWriter* w, const char* bytes, size_t count) {
  if (w->in_place) {
    // Runs up to each line end.
    while (count > 0) {
      const auto* lf = static_cast<const char*>(std::memchr(bytes, '\n', count));
      const size_t run = lf ? static_cast<size_t>(lf - bytes) : count;
      if (!append_text(w, bytes, run)) return false;
      if (!lf) break;
      if (!append_text(w, "\r\n", 2)) return false;
      bytes += run + 1;
      count -= run + 1;
    }
    return true;
  }
  while (count > 0) {
    size_t written = 0;
    const size_t taken = expand_line_ends(bytes, count, w->buffer + w->used, w->next_write - w->used, &written);
    w->used += written;
    bytes += taken;
    count -= taken;
    if (count > 0 && !flush_writer(w)) return false;
  }
  return true;
}

// The whole file becomes the text, through the journal.
TextOutcome close_in_place(TextWriter* w) {
  TextOutcome outcome = still_the_target(w);
  if (outcome == TextOutcome::done) {
    const WriteRange whole{0, w->text, w->length};
    if (!journal_write(w->target_fd, w->target_path, &whole, 1, static_cast<int64_t>(w->length))) {
      outcome = TextOutcome::failed;
    }
  } else if (outcome == TextOutcome::failed) {
    fail_with(EIO);  // the file there could not be read again
  }
  // Once on the device the text stays whatever close says.
  fs().close(w->target_fd);
  w->target_fd = -1;
  return outcome;
}

TextOutcome close_beside(TextWriter* w) {
  // Nothing past the rename may need memory: the write has happened then.
  const std::string dir = parent_of(w->target_path);
  bool ok = flush_writer(w) && (fs().sync(w->fd) == 0 || fail_with(errno));
  ok = (fs().close(w->fd) == 0 || fail_with(errno)) && ok;
  w->fd = -1;
  TextOutcome outcome = ok ? TextOutcome::done : TextOutcome::failed;
  if (ok && w->target_fd >= 0) {
    outcome = still_the_target(w);
    if (outcome == TextOutcome::done && fs().rename(w->temp_path.c_str(), w->target_path.c_str()) != 0) {
      fail_with(errno);
      outcome = TextOutcome::failed;
    }
  } else if (ok && fs().rename_noreplace(w->temp_path.c_str(), w->target_path.c_str()) != 0) {
    fail_with(errno);
    outcome = errno == EEXIST ? TextOutcome::name_taken : TextOutcome::failed;
  }
  if (outcome != TextOutcome::done) fs().unlink(w->temp_path.c_str());
  if (w->target_fd >= 0) fs().close(w->target_fd);
  w->target_fd = -1;
  if (outcome == TextOutcome::done) sync_directory(dir);
  return outcome;
}

}  // namespace

bool text_write(TextWriter* writer, const char* bytes, size_t count) {
  if (!writer || writer->failed) return false;
  return put_text(writer, bytes, count);
}

bool text_write_as_is(TextWriter* w, const char* bytes, size_t count) {
  if (!w || w->failed) return false;
  if (w->in_place) return append_text(w, bytes, count);
  // Many bytes are written from where they lie, without a copy.
  constexpr size_t kStraight = 32 * 1024;
  if (count < kStraight) {
    if (count > w->next_write - w->used && !flush_writer(w)) return false;
    if (count <= w->next_write - w->used) {
      std::memcpy(w->buffer + w->used, bytes, count);
      w->used += count;
      return true;
    }
  } else if (!flush_writer(w)) {
    return false;
  }
  if (!write_all(w->fd, bytes, count)) {
    w->failed = true;
    return false;
  }
  start_device(w, count);
  return true;
}

namespace {

bool close_stream(TextWriter* w) {
  bool ok = flush_writer(w);
  // Standard output may be a file; a pipe or a terminal cannot be synced.
  if (ok && fs().sync(w->fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) ok = fail_with(errno);
  if (w->own_fd) ok = (fs().close(w->fd) == 0 || fail_with(errno)) && ok;
  w->fd = -1;
  return ok;
}

// The whole text into the file in the image; nothing there changes unless
// all of it goes in.
TextOutcome close_in_image(TextWriter* w) {
  const std::string text(w->text ? w->text : "", w->length);
  if (image_write_file(w->image_path.c_str(), text, w->check != nullptr)) return TextOutcome::done;
  return image_failure() == ImageFailure::exists ? TextOutcome::name_taken : TextOutcome::failed;
}

}  // namespace

TextWriter* text_create_stream(const char* path) {
  int fd = 1;
  if (path) {
    std::string host;
    if (resolve_dos_path(path, &host) != PathLookup::found) {
      fail_with(ENOENT);
      return nullptr;
    }
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
      fail_with(errno);
      return nullptr;
    }
    if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) {
      fail_with(DOS_ERROR_NOT_A_FILE);
      return nullptr;
    }
    // A FIFO opens once a reader is there.
    fd = fs().open(host.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
      fail_with(errno);
      return nullptr;
    }
  }
  auto* w = new (std::nothrow) TextWriter;
  if (!w) {
    if (path) fs().close(fd);
    fail_with(ENOMEM);
    return nullptr;
  }
  begin_writing();
  w->stream = true;
  w->own_fd = path != nullptr;
  w->fd = fd;
  return w;
}

TextOutcome text_finish(TextWriter* writer) {
  if (!writer) return TextOutcome::failed;
  if (writer->failed) {
    text_abandon(writer);
    return TextOutcome::failed;
  }
  TextOutcome outcome;
  try {
    outcome = writer->stream     ? (close_stream(writer) ? TextOutcome::done : TextOutcome::failed)
              : writer->in_image ? close_in_image(writer)
              : writer->in_place ? close_in_place(writer)
                                 : close_beside(writer);
  } catch (const std::bad_alloc&) {
    fail_with(ENOMEM);
    text_abandon(writer);
    return TextOutcome::failed;
  }
  delete writer;
  end_writing();
  return outcome;
}

bool text_close(TextWriter* writer) { return text_finish(writer) == TextOutcome::done; }

void text_abandon(TextWriter* writer) {
  if (!writer) return;
  if (writer->stream) {
    if (writer->own_fd && writer->fd >= 0) fs().close(writer->fd);
  } else {
    if (writer->fd >= 0) fs().close(writer->fd);
    if (writer->target_fd >= 0) fs().close(writer->target_fd);
    if (!writer->in_place) fs().unlink(writer->temp_path.c_str());
  }
  delete writer;
  end_writing();
}
