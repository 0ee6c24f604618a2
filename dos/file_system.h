// The host file system under the MS-DOS file services: every operation on a
// file once its path is known goes through this one interface, so that a
// test can put a double in its place and make any single operation fail.
// Each call behaves as its POSIX namesake: -1 (or a short count) with errno
// set. Finding a path (dos/dos_path.h) looks at the host directly.
#ifndef KANATUNE_DOS_FILE_SYSTEM_H_
#define KANATUNE_DOS_FILE_SYSTEM_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#ifdef _WIN32
#include "dos/windows_posix.h"
#endif

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t count) = 0;
  virtual ssize_t write(int fd, const void* buffer, size_t count) = 0;
  virtual off_t seek(int fd, off_t offset) = 0;  // to an absolute position
  virtual int truncate(int fd, off_t length) = 0;
  virtual int sync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
  virtual int fstat(int fd, struct stat* st) = 0;
  virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  // An open file description lock on the whole file (fcntl F_OFD_SETLK):
  // F_RDLCK, F_WRLCK or F_UNLCK; -1 with EAGAIN while another holds it.
  virtual int lock(int fd, short type) = 0;
  // rename that fails with EEXIST where `to` exists, never replacing it.
  virtual int rename_noreplace(const char* from, const char* to) = 0;
  virtual ssize_t flistxattr(int fd, char* list, size_t size) = 0;
  virtual ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) = 0;
  virtual int fsetxattr(int fd, const char* name, const void* value, size_t size) = 0;
  virtual int fremovexattr(int fd, const char* name) = 0;
};

// The host's own, unless a test installed another.
FileSystem& file_system();
// nullptr puts the host's own back.
void install_file_system(FileSystem* fs);
// The host's own, for a double to pass calls on to.
FileSystem& host_file_system();

#endif  // KANATUNE_DOS_FILE_SYSTEM_H_
