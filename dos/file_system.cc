#include "dos/file_system.h"

#include <fcntl.h>
#include <unistd.h>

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
};

HostFileSystem host;
FileSystem* installed = &host;

}  // namespace

FileSystem& file_system() { return *installed; }

void install_file_system(FileSystem* fs) { installed = fs ? fs : &host; }

FileSystem& host_file_system() { return host; }
