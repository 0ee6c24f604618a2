// The file system of the tests: every call goes on to the host's own, but
// the calls a test chooses fail, so that a fault can strike any single
// operation of a read or a write. Installed while it lives.
#ifndef KANATUNE_TESTING_FAULTY_FILE_SYSTEM_H_
#define KANATUNE_TESTING_FAULTY_FILE_SYSTEM_H_

#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dos/file_system.h"

enum class FileOp {
  open, read, write, seek, truncate, sync, close, rename, unlink, fstat, fchown, fchmod,
  lock, rename_noreplace, flistxattr, fgetxattr, fsetxattr, fremovexattr
};
const char* file_op_name(FileOp op);

// As an error: the write takes only part of the bytes, and the next write
// finds the device full (ENOSPC).
constexpr int kShortWrite = -1;

// The errors a fault table tries at a call of the operation: EIO for every
// call, and for a write also a full device, a file-size limit and a short
// write.
std::vector<int> errors_to_try(FileOp op);
// "call N OP fails with ERROR", for a fault table's trace.
std::string fault_description(size_t n, FileOp op, int error);

class FaultyFileSystem : public FileSystem {
 public:
  FaultyFileSystem();
  ~FaultyFileSystem() override;
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  // Call number n (from 0, every call counted) fails with the error.
  void fail_call(size_t n, int error);
  // The next call of the operation fails with the error.
  void fail_next(FileOp op, int error = EIO);

  // Every call so far, in order, and the path of the file each concerned:
  // the one opened, for a call on a handle; the old name, for a rename.
  std::vector<FileOp> calls;
  std::vector<std::string> call_paths;
  // Runs before each call is carried out, with its number.
  std::function<void(size_t n, FileOp op)> before_call;

  int open(const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, size_t count) override;
  ssize_t write(int fd, const void* buffer, size_t count) override;
  off_t seek(int fd, off_t offset) override;
  int truncate(int fd, off_t length) override;
  int sync(int fd) override;
  int close(int fd) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  int fstat(int fd, struct stat* st) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int fchmod(int fd, mode_t mode) override;
  int lock(int fd, short type) override;
  int rename_noreplace(const char* from, const char* to) override;
  ssize_t flistxattr(int fd, char* list, size_t size) override;
  ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) override;
  int fsetxattr(int fd, const char* name, const void* value, size_t size) override;
  int fremovexattr(int fd, const char* name) override;

 private:
  // The error this call is to fail with, or 0.
  int fault(FileOp op, const std::string& path);
  int fault(FileOp op, int fd);

  std::map<size_t, int> by_number_;
  std::map<FileOp, int> next_of_kind_;
  std::map<int, std::string> open_paths_;
  bool device_full_ = false;
};

#endif  // KANATUNE_TESTING_FAULTY_FILE_SYSTEM_H_
