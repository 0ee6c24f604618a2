#include "dos/host_file.h"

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
#include <utility>
#include <vector>

#include "dos/dos_error.h"
#include "dos/dos_path.h"
#include "dos/file_system.h"
#include "dos/journal.h"

namespace {

FileSystem& fs() { return file_system(); }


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

// The files another process kept locked past a wait, while the command
// that found them goes on: it waits for each file once.
bool remembering_busy = false;
std::vector<std::pair<dev_t, ino_t>> busy_files;

bool found_busy(const struct stat& st) {
  for (const auto& [device, inode] : busy_files) {
    if (device == st.st_dev && inode == st.st_ino) return true;
  }
  return false;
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
    dos_fail(errno);
    fs().close(fd);
    return -1;
  }
  if (!take_lock(fd, writes ? F_WRLCK : F_RDLCK, deadline)) {
    const bool busy = errno == EAGAIN || errno == EACCES || errno == EINTR;
    dos_fail(busy ? DOS_ERROR_BUSY : errno);
    fs().close(fd);

    if (busy) errno = EWOULDBLOCK;  // another process is still at it
    return -1;
  }
  struct stat now;
  if (status_of(host_path, &now) != 0 || !same_file(now, st)) {
    fs().close(fd);
    return kOpenAgain;
  }
  if (journal_present(host_path) || journal_marked(fd, st)) {
    // Rolling back reads and writes, with a lock of its own.
    if ((access & O_ACCMODE) != O_RDWR) {
      fs().close(fd);
      try {
        if (recover_beside(host_path, deadline)) return kOpenAgain;
      } catch (const std::bad_alloc&) {
        dos_fail(ENOMEM);
        errno = ENOMEM;
        return -1;
      }
      if (errno != EWOULDBLOCK && errno != ENOMEM) {
        dos_fail(DOS_ERROR_JOURNAL);
        errno = ENOTRECOVERABLE;
      }
      return -1;
    }
    if (!journal_recover(fd, host_path)) {
      dos_fail(DOS_ERROR_JOURNAL);
      fs().close(fd);
      errno = ENOTRECOVERABLE;
      return -1;
    }
  }
  if (fs().fstat(fd, &st) != 0) {
    dos_fail(errno);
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
    if (status_of(host_path, &before) != 0) {
      dos_fail(errno);
      return -1;
    }
    if (!S_ISREG(before.st_mode)) {
      dos_fail(S_ISDIR(before.st_mode) ? EISDIR : DOS_ERROR_NOT_A_FILE);
      return -1;
    }
    if (writes && read_only(before)) {
      dos_fail(DOS_ERROR_READ_ONLY);
      return -1;
    }
    // Found busy already: one more try, no second wait.
    if (remembering_busy && found_busy(before)) deadline = now_ms();
    const int no_follow = descriptor_link(host_path) ? 0 : O_NOFOLLOW;
    const int fd = fs().open(host_path.c_str(), access | O_NONBLOCK | O_NOCTTY | no_follow | O_CLOEXEC, 0);
    if (fd < 0) {
      dos_fail(errno);
      return -1;
    }
    struct stat st;
    if (fs().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writes && read_only(st))) {
      dos_fail(errno);
      fs().close(fd);
      return -1;
    }
    // Memory that runs out past here must not leave the file open and locked.
    try {
      const long started = now_ms();
      const int got = lock_and_check(fd, host_path, access, deadline, st);
      if (got == kOpenAgain) continue;
      if (got < 0 && errno == EWOULDBLOCK && remembering_busy && !found_busy(st) &&
          now_ms() - started >= kLockWaitMs - 100) {
        const int code = errno;
        try {
          busy_files.emplace_back(st.st_dev, st.st_ino);  // after a whole wait only
        } catch (const std::bad_alloc&) {
          // Then it is waited for again.
        }
        errno = code;
      }
      if (got < 0) return -1;
    } catch (...) {
      fs().close(fd);
      throw;
    }
    if (opened) *opened = st;
    return fd;
  }
  dos_fail(DOS_ERROR_BUSY);  // the name went on changing hands
  return -1;
}

int open_regular(const std::string& host_path, int access, struct stat* opened = nullptr) {
  return open_regular(host_path, access, opened, now_ms() + kLockWaitMs);
}

std::string follow_links(const std::string& path, bool may_be_missing);

int open_existing(const char* path, int access) {
  std::string host;
  if (resolve_dos_path(path, &host) != PathLookup::found) {
    dos_fail(ENOENT);
    return -1;
  }
  const std::string target = follow_links(host, false);
  if (target.empty()) {
    dos_fail(errno);
    return -1;
  }
  return open_regular(target, access);
}

long read_some(int fd, void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t total = 0;
  while (total < count) {
    const ssize_t n = fs().read(fd, out + total, count - total);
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

bool write_all(int fd, const void* buffer, size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = fs().write(fd, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return dos_fail(errno);
    }
    if (n == 0) return dos_fail(ENOSPC);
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

}  // namespace

void host_remember_busy_files(bool remember) {
  remembering_busy = remember;
  busy_files.clear();
}

void host_hold_signals() { begin_writing(); }
void host_release_signals() { end_writing(); }

namespace {

// The host file a path names; false when there is none.
bool host_file_of(const char* path, struct stat* st) {
  std::string host;
  if (resolve_dos_path(path, &host) != PathLookup::found) return false;
  const std::string target = follow_links(host, false);
  return !target.empty() && stat(target.c_str(), st) == 0;
}

}  // namespace

bool host_file_identity(const char* path, dev_t* device, ino_t* inode) {
  struct stat st;
  if (!host_file_of(path, &st)) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}

bool host_same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return host_file_of(a, &sa) && host_file_of(b, &sb) && same_file(sa, sb);
}

int host_open(const char* path, OpenMode mode) { return host_open(path, mode, kLockWaitMs); }

int host_open(const char* path, OpenMode mode, long wait_ms) try {
  errno = 0;
  if (mode == OpenMode::read) return open_existing(path, O_RDONLY);
  begin_writing();
  std::string host;
  std::string target;
  int fd = -1;
  if (resolve_dos_path(path, &host) != PathLookup::found) {
    dos_fail(ENOENT);
  } else if ((target = follow_links(host, false)).empty()) {
    dos_fail(errno);
  } else {
    fd = open_regular(target, mode == OpenMode::write ? O_WRONLY : O_RDWR, nullptr, now_ms() + wait_ms);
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
    dos_fail(ENOMEM);
    errno = ENOMEM;
    return -1;
  }
  return fd;
} catch (const std::bad_alloc&) {
  if (mode != OpenMode::read) end_writing();
  dos_fail(ENOMEM);
  errno = ENOMEM;
  return -1;
}

bool host_open_failed_to_read() { return errno == ENOMEM || errno == EWOULDBLOCK || errno == ENOTRECOVERABLE; }

bool host_write_ranges(int handle, const WriteRange* ranges, size_t count) try {
  const auto it = write_handles.find(handle);
  if (it == write_handles.end()) return dos_fail(EBADF);
  return journal_write(handle, it->second, ranges, count, kKeepSize);
} catch (const std::bad_alloc&) {
  return dos_fail(ENOMEM);
}

bool host_seek(int handle, uint32_t offset) {
  return fs().seek(handle, static_cast<off_t>(offset)) != static_cast<off_t>(-1) || dos_fail(errno);
}

long host_read(int handle, void* buffer, size_t count) { return read_some(handle, buffer, count); }

long host_file_size(int handle) {
  struct stat st;
  if (fs().fstat(handle, &st) != 0 || st.st_size > LONG_MAX) return -1;
  return static_cast<long>(st.st_size);
}

bool host_commit(int handle) { return fs().sync(handle) == 0 || dos_fail(errno); }

bool host_cut_file(int handle, uint64_t length) {
  if (length > static_cast<uint64_t>(INT64_MAX)) return dos_fail(EINVAL);
  const auto at = static_cast<off_t>(length);
  return (fs().truncate(handle, at) == 0 && fs().seek(handle, at) == at) || dos_fail(errno);
}

bool host_close(int handle) {
  const bool closed = fs().close(handle) == 0 || dos_fail(errno);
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
bool make_temporary(HostReplacement* w, const struct stat* old) {
  remove_stale_temporaries(w->target_path);
  w->temp_path = temp_name(w->target_path);
  // A new file gets 0666 less the umask from open itself.
  const int fd = fs().open(w->temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           old ? 0600 : 0666);
  if (fd < 0) return dos_fail(errno);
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
      dos_fail(errno);
      fs().close(fd);
      fs().unlink(w->temp_path.c_str());
      return false;
    }
  }
  w->fd = fd;
  return true;
}


// The name still names the file opened, and the file is still one to replace.
TextOutcome still_the_target(const HostReplacement* w) {
  struct stat now;
  const bool same = lstat(w->target_path.c_str(), &now) == 0 && same_file(now, w->target_st);
  if (!same) return TextOutcome::name_taken;
  const int kind = w->check(w->target_fd);
  return kind > 0 ? TextOutcome::done : kind == 0 ? TextOutcome::not_the_kind : TextOutcome::failed;
}

TextOutcome begin_replacing(const char* path, TextTargetCheck check, HostReplacement* w) {
  std::string host;
  if (resolve_dos_path(path, &host) == PathLookup::not_found) {
    dos_fail(ENOENT);
    return TextOutcome::failed;
  }
  const std::string target = follow_links(host, true);
  if (target.empty()) {
    dos_fail(errno);
    return TextOutcome::failed;
  }
  struct stat st;
  const bool exists = lstat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    dos_fail(errno);
    return TextOutcome::failed;
  }
  if (exists && !check) return TextOutcome::name_taken;
  if (exists && !S_ISREG(st.st_mode)) {
    dos_fail(S_ISDIR(st.st_mode) ? EISDIR : DOS_ERROR_NOT_A_FILE);
    return TextOutcome::failed;
  }
  w->target_path = target;
  w->check = check;
  if (!exists) return make_temporary(w, nullptr) ? TextOutcome::done : TextOutcome::failed;

  // The new text takes the place of the old file, so the old file must be
  // one that may be written: a read-only file stays read-only. It stays
  // open and locked until it has been replaced.
  w->target_fd = open_regular(target, O_RDWR, &w->target_st);
  if (w->target_fd < 0) return TextOutcome::failed;
  const TextOutcome same = still_the_target(w);
  if (same != TextOutcome::done) return same;
  // A hard link would keep the old text under its other names.
  if (w->target_st.st_nlink <= 1 && make_temporary(w, &w->target_st)) return TextOutcome::done;
  return TextOutcome::done;  // in place
}

}  // namespace

TextOutcome host_replace_begin(const char* path, TextTargetCheck check, HostReplacement* r) try {
  const TextOutcome got = begin_replacing(path, check, r);
  if (got != TextOutcome::done) host_replace_abandon(r);
  return got;
} catch (const std::bad_alloc&) {
  host_replace_abandon(r);
  dos_fail(ENOMEM);
  return TextOutcome::failed;
}

TextOutcome host_replace_in_place(HostReplacement* w, const char* text, size_t length) {
  TextOutcome outcome = still_the_target(w);
  if (outcome == TextOutcome::done) {
    const WriteRange whole{0, text, length};
    if (!journal_write(w->target_fd, w->target_path, &whole, 1, static_cast<int64_t>(length))) {
      outcome = TextOutcome::failed;
    }
  } else if (outcome == TextOutcome::failed) {
    dos_fail(EIO);  // the file there could not be read again
  }
  // Once on the device the text stays whatever close says.
  fs().close(w->target_fd);
  w->target_fd = -1;
  return outcome;
}

TextOutcome host_replace_commit(HostReplacement* w) {
  // Nothing past the rename may need memory: the write has happened then.
  const std::string dir = parent_of(w->target_path);
  bool ok = fs().sync(w->fd) == 0 || dos_fail(errno);
  ok = (fs().close(w->fd) == 0 || dos_fail(errno)) && ok;
  w->fd = -1;
  TextOutcome outcome = ok ? TextOutcome::done : TextOutcome::failed;
  if (ok && w->target_fd >= 0) {
    outcome = still_the_target(w);
    if (outcome == TextOutcome::done && fs().rename(w->temp_path.c_str(), w->target_path.c_str()) != 0) {
      dos_fail(errno);
      outcome = TextOutcome::failed;
    }
  } else if (ok && fs().rename_noreplace(w->temp_path.c_str(), w->target_path.c_str()) != 0) {
    dos_fail(errno);
    outcome = errno == EEXIST ? TextOutcome::name_taken : TextOutcome::failed;
  }
  if (outcome != TextOutcome::done) fs().unlink(w->temp_path.c_str());
  w->temp_path.clear();
  if (w->target_fd >= 0) fs().close(w->target_fd);
  w->target_fd = -1;
  if (outcome == TextOutcome::done) sync_directory(dir);
  return outcome;
}

void host_replace_abandon(HostReplacement* w) {
  if (w->fd >= 0) fs().close(w->fd);
  w->fd = -1;
  if (w->target_fd >= 0) fs().close(w->target_fd);
  w->target_fd = -1;
  if (!w->temp_path.empty()) fs().unlink(w->temp_path.c_str());
  w->temp_path.clear();
}

int host_open_stream(const char* path) {
  if (!path) return 1;
  std::string host;
  if (resolve_dos_path(path, &host) != PathLookup::found) {
    dos_fail(ENOENT);
    return -1;
  }
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    dos_fail(errno);
    return -1;
  }
  if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) && !S_ISCHR(st.st_mode)) {
    dos_fail(DOS_ERROR_NOT_A_FILE);
    return -1;
  }
  // A FIFO opens once a reader is there.
  const int fd = fs().open(host.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) {
    dos_fail(errno);
    return -1;
  }
  return fd;
}

bool host_write_all(int fd, const void* buffer, size_t count) { return write_all(fd, buffer, count); }

void host_start_writeback([[maybe_unused]] int fd) {
#if defined(SYNC_FILE_RANGE_WRITE) && !defined(__EMSCRIPTEN__)
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool host_flush_stream(int fd) {
  // Standard output may be a file; a pipe or a terminal cannot be synced.
  return fs().sync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP || dos_fail(errno);
}

bool host_close_stream(int fd) { return fs().close(fd) == 0 || dos_fail(errno); }

namespace {

// Whether no descriptor but this one has the file open, anywhere: the one
// case in which the kernel grants a write lease, given back at once. An
// open by another program in between breaks it, which is told by a SIGIO,
// held back here and taken: then the processes are looked through after all.
bool open_only_here([[maybe_unused]] int fd) {
#if defined(__linux__) && defined(F_SETLEASE) && !defined(__EMSCRIPTEN__)
  sigset_t io, before;
  sigemptyset(&io);
  sigaddset(&io, SIGIO);
  if (sigprocmask(SIG_BLOCK, &io, &before) != 0) return false;
  sigset_t pending;
  const bool waiting_before = sigpending(&pending) == 0 && sigismember(&pending, SIGIO) == 1;
  bool alone = fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  if (alone) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    if (!waiting_before && sigpending(&pending) == 0 && sigismember(&pending, SIGIO) == 1) {
      const timespec none{};
      sigtimedwait(&io, nullptr, &none);
      alone = false;
    }
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return alone;
#else
  return false;
#endif
}

}  // namespace

bool host_open_elsewhere(int fd) {
  struct stat mine;
  if (fs().fstat(fd, &mine) != 0) return false;
  // A file of ours, on a local disk, open once: no need to look further.
  if (open_only_here(fd)) return false;
  struct stat self_exe;
  const bool know_self = stat("/proc/self/exe", &self_exe) == 0;
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  const std::string own = std::to_string(getpid());
  while (!found) {
    const dirent* e = readdir(proc);
    if (!e) break;
    const std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == own) continue;
    const std::string base = "/proc/" + pid;
    struct stat exe;
    if (know_self && stat((base + "/exe").c_str(), &exe) == 0 && exe.st_dev == self_exe.st_dev &&
        exe.st_ino == self_exe.st_ino) {
      continue;
    }
    DIR* fds = opendir((base + "/fd").c_str());
    if (!fds) continue;
    while (const dirent* f = readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      struct stat st;
      if (fstatat(dirfd(fds), f->d_name, &st, 0) == 0 && st.st_dev == mine.st_dev &&
          st.st_ino == mine.st_ino) {
        found = true;
        break;
      }
    }
    closedir(fds);
  }
  closedir(proc);
  return found;
}
