#include "testing/faulty_file_system.h"

#include <cerrno>
#include <cstring>

namespace {
FileSystem& host() { return host_file_system(); }
}  // namespace

std::vector<int> errors_to_try(FileOp op) {
  if (op == FileOp::write) return {EIO, ENOSPC, EFBIG, kShortWrite};
  return {EIO};
}

std::string fault_description(size_t n, FileOp op, int error) {
  return "call " + std::to_string(n) + " " + file_op_name(op) + " fails with " +
         (error == kShortWrite ? std::string("a short write") : std::string(std::strerror(error)));
}

const char* file_op_name(FileOp op) {
  switch (op) {
    case FileOp::open: return "open";
    case FileOp::read: return "read";
    case FileOp::write: return "write";
    case FileOp::seek: return "seek";
    case FileOp::truncate: return "truncate";
    case FileOp::sync: return "sync";
    case FileOp::close: return "close";
    case FileOp::rename: return "rename";
    case FileOp::unlink: return "unlink";
    case FileOp::fstat: return "fstat";
    case FileOp::fchown: return "fchown";
    case FileOp::fchmod: return "fchmod";
    case FileOp::lock: return "lock";
    case FileOp::rename_noreplace: return "rename_noreplace";
    case FileOp::flistxattr: return "flistxattr";
    case FileOp::fgetxattr: return "fgetxattr";
    case FileOp::fsetxattr: return "fsetxattr";
    case FileOp::fremovexattr: return "fremovexattr";
  }
  return "?";
}

FaultyFileSystem::FaultyFileSystem() { install_file_system(this); }

FaultyFileSystem::~FaultyFileSystem() { install_file_system(nullptr); }

void FaultyFileSystem::fail_call(size_t n, int error) { by_number_[n] = error; }

void FaultyFileSystem::fail_next(FileOp op, int error) { next_of_kind_[op] = error; }

int FaultyFileSystem::fault(FileOp op, int fd) {
  const auto it = open_paths_.find(fd);
  return fault(op, it == open_paths_.end() ? std::string() : it->second);
}

int FaultyFileSystem::fault(FileOp op, const std::string& path) {
  const size_t n = calls.size();
  calls.push_back(op);
  call_paths.push_back(path);
  if (before_call) before_call(n, op);
  int error = 0;
  if (auto it = by_number_.find(n); it != by_number_.end()) {
    error = it->second;
    by_number_.erase(it);
  } else if (auto kind = next_of_kind_.find(op); kind != next_of_kind_.end()) {
    error = kind->second;
    next_of_kind_.erase(kind);
  }
  return error;
}

int FaultyFileSystem::open(const char* path, int flags, mode_t mode) {
  if (const int e = fault(FileOp::open, path)) return errno = e, -1;
  const int fd = host().open(path, flags, mode);
  if (fd >= 0) open_paths_[fd] = path;
  return fd;
}

ssize_t FaultyFileSystem::read(int fd, void* buffer, size_t count) {
  if (const int e = fault(FileOp::read, fd)) return errno = e, -1;
  return host().read(fd, buffer, count);
}

ssize_t FaultyFileSystem::write(int fd, const void* buffer, size_t count) {
  int e = fault(FileOp::write, fd);
  if (e == 0 && device_full_) e = ENOSPC;
  device_full_ = false;
  if (e == kShortWrite && count > 1) {
    device_full_ = true;
    return host().write(fd, buffer, count / 2);
  }
  if (e == kShortWrite) e = ENOSPC;
  if (e) return errno = e, -1;
  return host().write(fd, buffer, count);
}

off_t FaultyFileSystem::seek(int fd, off_t offset) {
  if (const int e = fault(FileOp::seek, fd)) return errno = e, -1;
  return host().seek(fd, offset);
}

int FaultyFileSystem::truncate(int fd, off_t length) {
  if (const int e = fault(FileOp::truncate, fd)) return errno = e, -1;
  return host().truncate(fd, length);
}

int FaultyFileSystem::sync(int fd) {
  if (const int e = fault(FileOp::sync, fd)) return errno = e, -1;
  return host().sync(fd);
}

// A failed close has closed the handle all the same, as on the host.
int FaultyFileSystem::close(int fd) {
  const int e = fault(FileOp::close, fd);
  open_paths_.erase(fd);
  const int r = host().close(fd);
  if (e) return errno = e, -1;
  return r;
}

int FaultyFileSystem::rename(const char* from, const char* to) {
  if (const int e = fault(FileOp::rename, from)) return errno = e, -1;
  return host().rename(from, to);
}

int FaultyFileSystem::unlink(const char* path) {
  if (const int e = fault(FileOp::unlink, path)) return errno = e, -1;
  return host().unlink(path);
}

int FaultyFileSystem::fstat(int fd, struct stat* st) {
  if (const int e = fault(FileOp::fstat, fd)) return errno = e, -1;
  return host().fstat(fd, st);
}

int FaultyFileSystem::fchown(int fd, uid_t owner, gid_t group) {
  if (const int e = fault(FileOp::fchown, fd)) return errno = e, -1;
  return host().fchown(fd, owner, group);
}

int FaultyFileSystem::fchmod(int fd, mode_t mode) {
  if (const int e = fault(FileOp::fchmod, fd)) return errno = e, -1;
  return host().fchmod(fd, mode);
}

int FaultyFileSystem::lock(int fd, short type) {
  if (const int e = fault(FileOp::lock, fd)) return errno = e, -1;
  return host().lock(fd, type);
}

int FaultyFileSystem::rename_noreplace(const char* from, const char* to) {
  if (const int e = fault(FileOp::rename_noreplace, from)) return errno = e, -1;
  return host().rename_noreplace(from, to);
}

ssize_t FaultyFileSystem::flistxattr(int fd, char* list, size_t size) {
  if (const int e = fault(FileOp::flistxattr, fd)) return errno = e, -1;
  return host().flistxattr(fd, list, size);
}

ssize_t FaultyFileSystem::fgetxattr(int fd, const char* name, void* value, size_t size) {
  if (const int e = fault(FileOp::fgetxattr, fd)) return errno = e, -1;
  return host().fgetxattr(fd, name, value, size);
}

int FaultyFileSystem::fsetxattr(int fd, const char* name, const void* value, size_t size) {
  if (const int e = fault(FileOp::fsetxattr, fd)) return errno = e, -1;
  return host().fsetxattr(fd, name, value, size);
}
int FaultyFileSystem::fremovexattr(int fd, const char* name) {
  if (const int e = fault(FileOp::fremovexattr, fd)) return errno = e, -1;
  return host().fremovexattr(fd, name);
}
