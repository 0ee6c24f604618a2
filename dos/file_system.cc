#include "dos/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifndef __EMSCRIPTEN__
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

class HostFileSystem final : public FileSystem {
 public:
  int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  ssize_t read(int fd, void* buffer, size_t count) override { return ::read(fd, buffer, count); }
  ssize_t write(int fd, const void* buffer, size_t count) override { return ::write(fd, buffer, count); }
  off_t seek(int fd, off_t offset) override { return ::lseek(fd, offset, SEEK_SET); }
  int truncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int sync(int fd) override { return ::fsync(fd); }
  int close(int fd) override { return ::close(fd); }
  int rename(const char* from, const char* to) override { return ::rename(from, to); }
  int unlink(const char* path) override { return ::unlink(path); }
  int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
  int fchown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
  int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int lock(int fd, short type) override {
#if defined(F_OFD_SETLK) && !defined(__EMSCRIPTEN__)
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &fl);
#else
    // No such locks: used without, as on a file system that keeps none.
    (void)fd;
    (void)type;
    errno = ENOLCK;
    return -1;
#endif
  }
  int rename_noreplace(const char* from, const char* to) override {
#if defined(RENAME_NOREPLACE) && !defined(__EMSCRIPTEN__)
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    // A file system that knows no such rename: a link fails just as well
    // where the name is taken.
#ifndef __EMSCRIPTEN__  // which has no hard links
    if (::link(from, to) == 0) {
      ::unlink(from);
      return 0;
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
#endif
    // Nor hard links (FAT, the web build's files in memory): the name is
    // looked at right before the rename, which leaves a moment open.
    struct stat st;
    if (::lstat(to, &st) == 0) {
      errno = EEXIST;
      return -1;
    }
    if (errno != ENOENT) return -1;
    return ::rename(from, to);
  }
#ifndef __EMSCRIPTEN__
  ssize_t flistxattr(int fd, char* list, size_t size) override { return ::flistxattr(fd, list, size); }
  ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) override {
    return ::fgetxattr(fd, name, value, size);
  }
  int fsetxattr(int fd, const char* name, const void* value, size_t size) override {
    return ::fsetxattr(fd, name, value, size, 0);
  }
  int fremovexattr(int fd, const char* name) override { return ::fremovexattr(fd, name); }
#else
  // No extended attributes there: a file system without them.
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
#endif
};

HostFileSystem host;
FileSystem* installed = &host;

}  // namespace

FileSystem& file_system() { return *installed; }

void install_file_system(FileSystem* fs) { installed = fs ? fs : &host; }

FileSystem& host_file_system() { return host; }
