// The host file system on Windows: UTF-8 paths opened as UTF-16 with
// CreateFileW, handles numbered as descriptors (0 to 2 are the standard
// handles), whole-file locks with LockFileEx, renames that replace with
// MoveFileExW and write through. An open for writing lets no other program
// write meanwhile; where one already holds the file for writing, the open
// shares it and says so (windows_file_shared_with_writer).
#include "dos/file_system.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/windows_files.h"

namespace {

struct Slot {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool used = false;
  bool directory = false;       // opened only to be flushed
  bool shared_with_writer = false;
  int locked = -1;              // the lock held: F_RDLCK, F_WRLCK or -1
  std::wstring path;
};

std::vector<Slot> slots;

void init_standard() {
  if (!slots.empty()) return;
  slots.resize(3);
  const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    slots[i].handle = GetStdHandle(ids[i]);
    slots[i].used = slots[i].handle != nullptr && slots[i].handle != INVALID_HANDLE_VALUE;
  }
}

Slot* slot_of(int fd) {
  init_standard();
  if (fd < 0 || static_cast<size_t>(fd) >= slots.size() || !slots[fd].used) {
    errno = EBADF;
    return nullptr;
  }
  return &slots[fd];
}

int new_slot() {
  init_standard();
  for (size_t i = 3; i < slots.size(); ++i) {
    if (!slots[i].used) return static_cast<int>(i);
  }
  slots.emplace_back();
  return static_cast<int>(slots.size() - 1);
}

// The lock stands past any byte a file can hold: Windows locks keep other
// handles from reading what they cover, and this one is to keep out only
// other locks, as the POSIX locks do.
constexpr DWORD kLockOffsetLow = 0xFFFFFFF0u;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

int fail(DWORD error) {
  errno = windows_errno(error);
  return -1;
}

void fill_status(const BY_HANDLE_FILE_INFORMATION& info, DWORD type, struct stat* st) {
  *st = {};
  if (type == FILE_TYPE_PIPE) {
    st->st_mode = S_IFIFO | 0600;
    return;
  }
  if (type == FILE_TYPE_CHAR) {
    st->st_mode = S_IFCHR | 0600;
    return;
  }
  const bool dir = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  const bool read_only = info.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
  st->st_mode = static_cast<unsigned short>((dir ? S_IFDIR : S_IFREG) | S_IRUSR | (read_only ? 0 : S_IWUSR));
  st->st_nlink = static_cast<short>(info.nNumberOfLinks > 0x7FFF ? 0x7FFF : info.nNumberOfLinks);
  st->st_size = static_cast<off_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  // The inode field holds 16 bits: the rest of the index goes into the device.
  const uint64_t index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  st->st_ino = static_cast<unsigned short>(index & 0xFFFF);
  st->st_dev = static_cast<unsigned>(info.dwVolumeSerialNumber ^ static_cast<uint32_t>(index >> 16) ^
                                     static_cast<uint32_t>(index >> 48));
  const uint64_t ticks =
      (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  st->st_mtime = static_cast<time_t>(ticks / 10000000ULL - 11644473600ULL);
}

class WindowsFileSystem final : public FileSystem {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    std::wstring wide;
    if (!windows_wide_path(path, &wide)) {
      errno = ENOENT;
      return -1;
    }
    if (flags & O_DIRECTORY) {
      const DWORD attributes = GetFileAttributesW(wide.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return fail(GetLastError());
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = ENOTDIR;
        return -1;
      }
      const int fd = new_slot();
      slots[fd] = Slot{};
      slots[fd].used = true;
      slots[fd].directory = true;
      return fd;
    }
    DWORD access = 0;
    switch (flags & O_ACCMODE) {
      case O_RDONLY: access = GENERIC_READ; break;
      case O_WRONLY: access = GENERIC_WRITE; break;
      default: access = GENERIC_READ | GENERIC_WRITE; break;
    }
    DWORD creation = OPEN_EXISTING;
    if ((flags & O_CREAT) && (flags & O_EXCL)) creation = CREATE_NEW;
    else if ((flags & O_CREAT) && (flags & O_TRUNC)) creation = CREATE_ALWAYS;
    else if (flags & O_CREAT) creation = OPEN_ALWAYS;
    else if (flags & O_TRUNC) creation = TRUNCATE_EXISTING;
    const DWORD attributes = (flags & O_CREAT) && !(mode & S_IWUSR) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    const bool writes = access & GENERIC_WRITE;
    // A writer shares the file with readers only; one that finds another
    // program writing it already shares that too, and the file says so.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE | (writes ? 0 : FILE_SHARE_WRITE);
    HANDLE h = CreateFileW(wide.c_str(), access, share, nullptr, creation, attributes, nullptr);
    bool shared = false;
    if (h == INVALID_HANDLE_VALUE && writes && GetLastError() == ERROR_SHARING_VIOLATION) {
      h = CreateFileW(wide.c_str(), access, share | FILE_SHARE_WRITE, nullptr, creation, attributes, nullptr);
      shared = h != INVALID_HANDLE_VALUE;
    }
    if (h == INVALID_HANDLE_VALUE) return fail(GetLastError());
    if (flags & O_APPEND) {
      LARGE_INTEGER zero{};
      SetFilePointerEx(h, zero, nullptr, FILE_END);
    }
    const int fd = new_slot();
    slots[fd] = Slot{};
    slots[fd].handle = h;
    slots[fd].used = true;
    slots[fd].shared_with_writer = shared;
    slots[fd].path = wide;
    return fd;
  }

  ssize_t read(int fd, void* buffer, size_t count) override {
    Slot* s = slot_of(fd);
    if (!s) return -1;
    if (s->directory) {
      errno = EISDIR;
      return -1;
    }
    DWORD got = 0;
    const DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    if (!ReadFile(s->handle, buffer, want, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
      return fail(error);
    }
    return static_cast<ssize_t>(got);
  }

  ssize_t write(int fd, const void* buffer, size_t count) override {
    Slot* s = slot_of(fd);
    if (!s) return -1;
    if (s->directory) {
      errno = EBADF;
      return -1;
    }
    DWORD done = 0;
    const DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    if (!WriteFile(s->handle, buffer, want, &done, nullptr)) return fail(GetLastError());
    return static_cast<ssize_t>(done);
  }

  off_t seek(int fd, off_t offset) override {
    Slot* s = slot_of(fd);
    if (!s) return -1;
    LARGE_INTEGER to;
    to.QuadPart = offset;
    LARGE_INTEGER now;
    if (!SetFilePointerEx(s->handle, to, &now, FILE_BEGIN)) return fail(GetLastError());
    return static_cast<off_t>(now.QuadPart);
  }

  int truncate(int fd, off_t length) override {
    Slot* s = slot_of(fd);
    if (!s) return -1;
    LARGE_INTEGER zero{};
    LARGE_INTEGER was;
    if (!SetFilePointerEx(s->handle, zero, &was, FILE_CURRENT)) return fail(GetLastError());
    LARGE_INTEGER to;
    to.QuadPart = length;
    if (!SetFilePointerEx(s->handle, to, nullptr, FILE_BEGIN) || !SetEndOfFile(s->handle)) {
      const DWORD error = GetLastError();
      SetFilePointerEx(s->handle, was, nullptr, FILE_BEGIN);
      return fail(error);
    }
    SetFilePointerEx(s->handle, was, nullptr, FILE_BEGIN);
    return 0;
  }

  int sync(int fd) override {
    Slot* s = slot_of(fd);
    if (!s) return -1;
    if (s->directory) return 0;  // a rename written through is on the device already
    const DWORD type = GetFileType(s->handle);
    if (type != FILE_TYPE_DISK) {
      errno = EINVAL;
      return -1;
    }
    if (!FlushFileBuffers(s->handle)) return fail(GetLastError());
    return 0;
  }

  int close(int fd) override {
    Slot* s = slot_of(fd);
    if (!s) return -1;
    const bool ok = s->directory || CloseHandle(s->handle);
    const DWORD error = GetLastError();
    *s = Slot{};
    return ok ? 0 : fail(error);
  }

  int rename(const char* from, const char* to) override {
    std::wstring f, t;
    if (!windows_wide_path(from, &f) || !windows_wide_path(to, &t)) {
      errno = ENOENT;
      return -1;
    }
    if (MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    const DWORD error = GetLastError();
    // A target still open elsewhere with sharing for deletion cannot be
    // moved over, but it can be replaced.
    if (error == ERROR_ACCESS_DENIED &&
        ReplaceFileW(t.c_str(), f.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return 0;
    }
    return fail(error);
  }

  int unlink(const char* path) override {
    std::wstring wide;
    if (!windows_wide_path(path, &wide)) {
      errno = ENOENT;
      return -1;
    }
    if (DeleteFileW(wide.c_str())) return 0;
    return fail(GetLastError());
  }

  int fstat(int fd, struct stat* st) override {
    Slot* s = slot_of(fd);
    if (!s) return -1;
    if (s->directory) {
      *st = {};
      st->st_mode = S_IFDIR | 0700;
      return 0;
    }
    const DWORD type = GetFileType(s->handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (type == FILE_TYPE_DISK && !GetFileInformationByHandle(s->handle, &info)) return fail(GetLastError());
    fill_status(info, type, st);
    return 0;
  }

  // Windows files have no POSIX owner to keep.
  int fchown(int, uid_t, gid_t) override { return 0; }

  int fchmod(int fd, mode_t mode) override {
    Slot* s = slot_of(fd);
    if (!s) return -1;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(s->handle, FileBasicInfo, &basic, sizeof basic)) return fail(GetLastError());
    const DWORD before = basic.FileAttributes;
    basic.FileAttributes = (mode & S_IWUSR) ? (before & ~FILE_ATTRIBUTE_READONLY) : (before | FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (basic.FileAttributes == before) return 0;
    if (!SetFileInformationByHandle(s->handle, FileBasicInfo, &basic, sizeof basic)) return fail(GetLastError());
    return 0;
  }

  int lock(int fd, short type) override {
    Slot* s = slot_of(fd);
    if (!s) return -1;
    if (s->directory || GetFileType(s->handle) != FILE_TYPE_DISK) {
      errno = EINVAL;
      return -1;
    }
    if (s->locked == type) return 0;
    if (s->locked >= 0) {
      OVERLAPPED at{};
      at.Offset = kLockOffsetLow;
      at.OffsetHigh = kLockOffsetHigh;
      UnlockFileEx(s->handle, 0, 1, 0, &at);
      s->locked = -1;
    }
    if (type == F_UNLCK) return 0;
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    const DWORD how = LOCKFILE_FAIL_IMMEDIATELY | (type == F_WRLCK ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!LockFileEx(s->handle, how, 0, 1, 0, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        errno = EAGAIN;
        return -1;
      }
      return fail(error);
    }
    s->locked = type;
    return 0;
  }

  int rename_noreplace(const char* from, const char* to) override {
    std::wstring f, t;
    if (!windows_wide_path(from, &f) || !windows_wide_path(to, &t)) {
      errno = ENOENT;
      return -1;
    }
    if (MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
    return fail(GetLastError());
  }

  // NTFS keeps its security and streams with the file, not as attributes
  // a replacement must copy.
  ssize_t flistxattr(int, char*, size_t) override {
    errno = ENOTSUP;
    return -1;
  }
  ssize_t fgetxattr(int, const char*, void*, size_t) override {
    errno = ENOTSUP;
    return -1;
  }
  int fsetxattr(int, const char*, const void*, size_t) override {
    errno = ENOTSUP;
    return -1;
  }
  int fremovexattr(int, const char*) override {
    errno = ENOTSUP;
    return -1;
  }
};

WindowsFileSystem host;
FileSystem* installed = &host;

}  // namespace

FileSystem& file_system() { return *installed; }

void install_file_system(FileSystem* fs) { installed = fs ? fs : &host; }

FileSystem& host_file_system() { return host; }

int windows_errno(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION: return EBUSY;
    case ERROR_LOCK_VIOLATION: return EAGAIN;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    default: return EIO;
  }
}

bool windows_wide_path(const char* utf8, std::wstring* wide) {
  if (!utf8 || !*utf8) return false;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (n <= 0) return false;
  std::wstring out(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out.data(), n) != n) return false;
  out.resize(static_cast<size_t>(n - 1));
  for (wchar_t& c : out) {
    if (c == L'/') c = L'\\';
  }
  *wide = std::move(out);
  return true;
}

std::string windows_utf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

bool windows_file_shared_with_writer(int fd) {
  const Slot* s = slot_of(fd);
  return s && s->shared_with_writer;
}

void* windows_file_handle(int fd) {
  const Slot* s = slot_of(fd);
  return s && !s->directory ? s->handle : nullptr;
}

int lstat(const char* path, struct stat* st) {
  std::wstring wide;
  if (!windows_wide_path(path, &wide)) {
    errno = ENOENT;
    return -1;
  }
  // Opened for no access at all: sharing asks nothing of other handles.
  HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info);
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!ok) return fail(error);
  fill_status(info, FILE_TYPE_DISK, st);
  return 0;
}
