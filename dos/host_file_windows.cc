// Host files on Windows, through the same file-system interface and the
// same journal as on POSIX. Windows follows its own links when it opens a
// file, keeps no owners to copy, and keeps a file that another program is
// writing from being opened for writing: such a file is waited for like a
// lock, and one shared with a writer anyway is told by host_open_elsewhere.
// A console's CTRL+C or closed window waits while a file is written.
#include "dos/host_file.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_error.h"
#include "dos/dos_path.h"
#include "dos/file_system.h"
#include "dos/host_directory.h"
#include "dos/journal.h"
#include "dos/windows_files.h"

namespace {

FileSystem& fs() { return file_system(); }

bool fail_with(int code) { return dos_fail(code); }
int fail_with_errno() {
  dos_fail(errno);
  return -1;
}

// The files another process kept from us past a wait, while the command
// that found them goes on: it waits for each file once.
bool remembering_busy = false;
std::vector<std::pair<dev_t, ino_t>> busy_files;

bool found_busy(const struct stat& st) {
  for (const auto& [device, inode] : busy_files) {
    if (device == st.st_dev && inode == st.st_ino) return true;
  }
  return false;
}

void remember_busy(const struct stat& st) {
  if (!remembering_busy || found_busy(st)) return;
  try {
    busy_files.emplace_back(st.st_dev, st.st_ino);
  } catch (const std::bad_alloc&) {
    // Then it is waited for again.
  }
}

// While something is being written, the console's CTRL+C, CTRL+BREAK and
// closed window wait for it (Windows gives a closed window 5 s).
volatile LONG writing = 0;

BOOL WINAPI wait_for_the_write(DWORD) {
  while (InterlockedCompareExchange(&writing, 0, 0) > 0) Sleep(10);
  return FALSE;  // the handlers before, then the end
}

void begin_writing() {
  static bool installed = false;
  if (!installed) installed = SetConsoleCtrlHandler(wait_for_the_write, TRUE);
  InterlockedIncrement(&writing);
}

void end_writing() {
  if (InterlockedCompareExchange(&writing, 0, 0) > 0) InterlockedDecrement(&writing);
}

std::map<int, std::string> write_handles;

bool read_only(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

constexpr long kLockWaitMs = 2000;

long now_ms() { return static_cast<long>(GetTickCount64()); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool take_lock(int fd, short type, long deadline) {
  for (;;) {
    if (fs().lock(fd, type) == 0) return true;
    if (errno == ENOLCK || errno == EINVAL || errno == ENOSYS) return true;
    if (errno != EAGAIN || now_ms() >= deadline) return false;
    Sleep(10);
  }
}

int open_regular(const std::string& host_path, int access, struct stat* opened, long deadline);

bool recover_beside(const std::string& host_path, long deadline) {
  const int fd = open_regular(host_path, O_RDWR, nullptr, deadline);
  if (fd < 0) return false;
  fs().close(fd);
  return true;
}

constexpr int kOpenAgain = 1;

int lock_and_check(int fd, const std::string& host_path, int access, long deadline, struct stat& st) {
  const bool writes = (access & O_ACCMODE) != O_RDONLY;
  if (!take_lock(fd, writes ? F_WRLCK : F_RDLCK, deadline)) {
    const bool busy = errno == EAGAIN;
    fail_with(busy ? DOS_ERROR_BUSY : errno);
    fs().close(fd);
    if (busy) errno = EWOULDBLOCK;
    return -1;
  }
  struct stat now;
  if (lstat(host_path.c_str(), &now) != 0 || !same_file(now, st)) {
    fs().close(fd);
    return kOpenAgain;
  }
  if (journal_present(host_path)) {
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

// Opens an existing regular file, locked, its journal rolled back first.
// A file that another program keeps from being written is waited for as
// long as a lock.
int open_regular(const std::string& host_path, int access, struct stat* opened, long deadline) {
  const bool writes = (access & O_ACCMODE) != O_RDONLY;
  for (int attempt = 0; attempt < 8;) {
    struct stat before;
    if (lstat(host_path.c_str(), &before) != 0) return fail_with_errno();
    if (!S_ISREG(before.st_mode)) {
      fail_with(S_ISDIR(before.st_mode) ? EISDIR : DOS_ERROR_NOT_A_FILE);
      return -1;
    }
    if (writes && read_only(before)) {
      fail_with(DOS_ERROR_READ_ONLY);
      return -1;
    }
    // Found busy already: one more try, no second wait.
    if (remembering_busy && found_busy(before)) deadline = now_ms();
    const int fd = fs().open(host_path.c_str(), access, 0);
    if (fd < 0) {
      if (errno == EBUSY && now_ms() < deadline) {
        Sleep(10);
        continue;
      }
      if (errno == EBUSY) {
        remember_busy(before);
        fail_with(DOS_ERROR_BUSY);
        errno = EWOULDBLOCK;
        return -1;
      }
      return fail_with_errno();
    }
    struct stat st;
    if (fs().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writes && read_only(st))) {
      fail_with(errno);
      fs().close(fd);
      return -1;
    }
    try {
      const int got = lock_and_check(fd, host_path, access, deadline, st);
      if (got < 0 && errno == EWOULDBLOCK) remember_busy(st);
      if (got == kOpenAgain) {
        ++attempt;
        continue;
      }
      if (got < 0) return -1;
    } catch (...) {
      fs().close(fd);
      throw;
    }
    if (opened) *opened = st;
    return fd;
  }
  fail_with(DOS_ERROR_BUSY);
  return -1;
}

int open_regular(const std::string& host_path, int access, struct stat* opened = nullptr) {
  return open_regular(host_path, access, opened, now_ms() + kLockWaitMs);
}

int open_existing(const char* path, int access) {
  std::string host;
  if (resolve_dos_path(path, &host) != PathLookup::found) {
    fail_with(ENOENT);
    return -1;
  }
  return open_regular(host, access);
}

long read_some(int fd, void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t total = 0;
  while (total < count) {
    const ssize_t n = fs().read(fd, out + total, count - total);
    if (n < 0) return fail_with_errno();
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<long>(total);
}

bool write_all(int fd, const void* buffer, size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (count > 0) {
    const ssize_t n = fs().write(fd, in, count);
    if (n < 0) return fail_with(errno);
    if (n == 0) return fail_with(ENOSPC);
    in += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr char kTempMarker[] = ".kanatune-";

std::string temp_prefix(const std::string& target) {
  std::string name = name_of(target);
  if (name.size() > 200) name.resize(200);
  return "." + name + kTempMarker;
}

std::string temp_name(const std::string& target) {
  return parent_of(target) + "/" + temp_prefix(target) + std::to_string(GetCurrentProcessId());
}

bool process_gone(DWORD pid) {
  HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!p) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
  CloseHandle(p);
  return ended;
}

void remove_stale_temporaries(const std::string& target) {
  const std::string dir = parent_of(target);
  const std::string prefix = temp_prefix(target);
  HostDirectory* d = host_directory_open(dir);
  if (!d) return;
  std::vector<std::string> stale;
  try {
    bool failed = false;
    while (const char* e = host_directory_next(d, &failed)) {
      const std::string name = e;
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string digits = name.substr(prefix.size());
      if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      const DWORD pid = static_cast<DWORD>(std::strtoul(digits.c_str(), nullptr, 10));
      if (pid == GetCurrentProcessId() || process_gone(pid)) stale.push_back(dir + "/" + name);
    }
  } catch (const std::bad_alloc&) {
    host_directory_close(d);
    throw;
  }
  host_directory_close(d);
  for (const std::string& path : stale) fs().unlink(path.c_str());
}

}  // namespace

void host_hold_signals() { begin_writing(); }
void host_release_signals() { end_writing(); }

bool host_same_file(const char* a, const char* b) {
  std::string ha, hb;
  if (resolve_dos_path(a, &ha) != PathLookup::found || resolve_dos_path(b, &hb) != PathLookup::found) return false;
  struct stat sa, sb;
  return lstat(ha.c_str(), &sa) == 0 && lstat(hb.c_str(), &sb) == 0 && same_file(sa, sb);
}

void host_remember_busy_files(bool remember) {
  remembering_busy = remember;
  busy_files.clear();
}

bool host_file_identity(const char* path, dev_t* device, ino_t* inode) {
  std::string host;
  struct stat st;
  if (resolve_dos_path(path, &host) != PathLookup::found || lstat(host.c_str(), &st) != 0) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}

int host_open(const char* path, OpenMode mode) { return host_open(path, mode, kLockWaitMs); }

int host_open(const char* path, OpenMode mode, long wait_ms) try {
  errno = 0;
  if (mode == OpenMode::read) return open_existing(path, O_RDONLY);
  begin_writing();
  std::string host;
  int fd = -1;
  if (resolve_dos_path(path, &host) != PathLookup::found) {
    fail_with(ENOENT);
  } else {
    fd = open_regular(host, mode == OpenMode::write ? O_WRONLY : O_RDWR, nullptr, now_ms() + wait_ms);
  }
  if (fd < 0) {
    end_writing();
    return -1;
  }
  try {
    write_handles[fd] = host;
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

bool host_open_failed_to_read() { return errno == ENOMEM || errno == EWOULDBLOCK || errno == ENOTRECOVERABLE; }

bool host_write_ranges(int handle, const WriteRange* ranges, size_t count) try {
  const auto it = write_handles.find(handle);
  if (it == write_handles.end()) return fail_with(EBADF);
  return journal_write(handle, it->second, ranges, count, kKeepSize);
} catch (const std::bad_alloc&) {
  return fail_with(ENOMEM);
}

bool host_seek(int handle, uint32_t offset) {
  return fs().seek(handle, static_cast<off_t>(offset)) != static_cast<off_t>(-1) || fail_with(errno);
}

long host_read(int handle, void* buffer, size_t count) { return read_some(handle, buffer, count); }

bool host_write(int handle, const void* buffer, size_t count) { return write_all(handle, buffer, count); }

long host_file_size(int handle) {
  struct stat st;
  if (fs().fstat(handle, &st) != 0 || st.st_size > LONG_MAX) return -1;
  return static_cast<long>(st.st_size);
}

bool host_commit(int handle) { return fs().sync(handle) == 0 || fail_with(errno); }

bool host_cut_file(int handle, uint64_t length) {
  if (length > static_cast<uint64_t>(INT64_MAX)) return fail_with(EINVAL);
  const auto at = static_cast<off_t>(length);
  return (fs().truncate(handle, at) == 0 && fs().seek(handle, at) == at) || fail_with(errno);
}

bool host_close(int handle) {
  const bool closed = fs().close(handle) == 0 || fail_with(errno);
  if (write_handles.erase(handle) > 0) end_writing();
  return closed;
}

bool host_open_elsewhere(int fd) { return windows_file_shared_with_writer(fd); }

namespace {

bool make_temporary(HostReplacement* w, const struct stat* old) {
  remove_stale_temporaries(w->target_path);
  w->temp_path = temp_name(w->target_path);
  const int fd = fs().open(w->temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return fail_with(errno);
  (void)old;  // no owner, group or mode beyond the read-only attribute, which a written file lacks
  w->fd = fd;
  return true;
}

TextOutcome still_the_target(const HostReplacement* w) {
  struct stat now;
  const bool same = lstat(w->target_path.c_str(), &now) == 0 && same_file(now, w->target_st);
  if (!same) return TextOutcome::name_taken;
  const int kind = w->check(w->target_fd);
  return kind > 0 ? TextOutcome::done : kind == 0 ? TextOutcome::not_the_kind : TextOutcome::failed;
}

TextOutcome begin_replacing(const char* path, TextTargetCheck check, HostReplacement* w) {
  std::string target;
  if (resolve_dos_path(path, &target) == PathLookup::not_found) {
    fail_with(ENOENT);
    return TextOutcome::failed;
  }
  struct stat st;
  const bool exists = lstat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    fail_with(errno);
    return TextOutcome::failed;
  }
  if (exists && !check) return TextOutcome::name_taken;
  if (exists && !S_ISREG(st.st_mode)) {
    fail_with(S_ISDIR(st.st_mode) ? EISDIR : DOS_ERROR_NOT_A_FILE);
    return TextOutcome::failed;
  }
  w->target_path = target;
  w->check = check;
  if (!exists) return make_temporary(w, nullptr) ? TextOutcome::done : TextOutcome::failed;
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
  fail_with(ENOMEM);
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
    fail_with(EIO);
  }
  fs().close(w->target_fd);
  w->target_fd = -1;
  return outcome;
}

TextOutcome host_replace_commit(HostReplacement* w) {
  bool ok = fs().sync(w->fd) == 0 || fail_with(errno);
  ok = (fs().close(w->fd) == 0 || fail_with(errno)) && ok;
  w->fd = -1;
  TextOutcome outcome = ok ? TextOutcome::done : TextOutcome::failed;
  if (ok && w->target_fd >= 0) {
    outcome = still_the_target(w);
    // Windows moves nothing over a file that is open: the old one is let
    // go right before the rename.
    fs().close(w->target_fd);
    w->target_fd = -1;
    if (outcome == TextOutcome::done && fs().rename(w->temp_path.c_str(), w->target_path.c_str()) != 0) {
      fail_with(errno);
      outcome = TextOutcome::failed;
    }
  } else if (ok && fs().rename_noreplace(w->temp_path.c_str(), w->target_path.c_str()) != 0) {
    fail_with(errno);
    outcome = errno == EEXIST ? TextOutcome::name_taken : TextOutcome::failed;
  }
  if (outcome != TextOutcome::done) fs().unlink(w->temp_path.c_str());
  w->temp_path.clear();
  if (w->target_fd >= 0) fs().close(w->target_fd);
  w->target_fd = -1;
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
    fail_with(ENOENT);
    return -1;
  }
  const int fd = fs().open(host.c_str(), O_WRONLY, 0);
  if (fd < 0) return fail_with_errno();
  struct stat st;
  if (fs().fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    fs().close(fd);
    fail_with(DOS_ERROR_NOT_A_FILE);
    return -1;
  }
  return fd;
}

bool host_write_all(int fd, const void* buffer, size_t count) { return write_all(fd, buffer, count); }

void host_start_writeback(int) {}

bool host_flush_stream(int fd) { return fs().sync(fd) == 0 || errno == EINVAL || fail_with(errno); }

bool host_close_stream(int fd) { return fs().close(fd) == 0 || fail_with(errno); }
