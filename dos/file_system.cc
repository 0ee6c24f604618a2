#include "dos/file_system.h"

#include <fcntl.h>
#include <sys/xattr.h>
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
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &fl);
  }
  int rename_noreplace(const char* from, const char* to) override {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system that knows no such rename: a link fails just as well
    // where the name is taken.
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
  }
  ssize_t flistxattr(int fd, char* list, size_t size) override { return ::flistxattr(fd, list, size); }
  ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) override {
    return ::fgetxattr(fd, name, value, size);
  }
  int fsetxattr(int fd, const char* name, const void* value, size_t size) override {
    return ::fsetxattr(fd, name, value, size, 0);
  }
};

HostFileSystem host;
FileSystem* installed = &host;

}  // namespace

FileSystem& file_system() { return *installed; }

void install_file_system(FileSystem* fs) { installed = fs ? fs : &host; }

FileSystem& host_file_system() { return host; }
