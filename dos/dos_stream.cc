#include "dos/dos_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "dos/dos_error.h"
#include "dos/dos_path.h"
#include "dos/file_system.h"

namespace {

bool is_stream(const struct stat& st) { return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode); }

// A file that lives only in memory and only as long as the process: nothing
// is left behind, however the process ends. Where the system has no such
// file, a temporary one is removed as soon as it is open.
int new_memory_file() {
#if defined(MFD_CLOEXEC) && !defined(__EMSCRIPTEN__)
  const int memory = memfd_create("kanatune-input", MFD_CLOEXEC);
  if (memory >= 0) return memory;
#endif
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/kanatune-input-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
}

// Never under a standard handle's number: with standard output closed, a
// data file for "-" would go into the held input.
int memory_file() {
  const int fd = new_memory_file();
  if (fd < 0 || fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved_errno = errno;
  close(fd);
  errno = saved_errno;
  return moved;
}

bool copy_all(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      dos_fail(errno);
      return false;
    }
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        dos_fail(errno);
        return false;
      }
      done += w;
    }
  }
}

}  // namespace

bool dos_names_stream(const char* path) {
  std::string host;
  if (resolve_dos_path(path, &host) != PathLookup::found) return false;
  struct stat st;
  return stat(host.c_str(), &st) == 0 && is_stream(st);
}

bool dos_names_device(const char* path) {
  std::string host;
  if (resolve_dos_path(path, &host) != PathLookup::found) return false;
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool dos_hold_stream(const char* path, std::string* held) {
  int from = 0;
  // A closed standard input is no empty file (and its number is not ours to take).
  if (!path && fcntl(0, F_GETFD) == -1) {
    dos_fail(errno);
    return false;
  }
  if (path) {
    std::string host;
    if (resolve_dos_path(path, &host) != PathLookup::found) {
      dos_fail(ENOENT);
      return false;
    }
    from = open(host.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (from < 0) {
      dos_fail(errno);
      return false;
    }
    struct stat st;
    if (fstat(from, &st) != 0 || !is_stream(st)) {
      dos_fail(DOS_ERROR_NOT_A_FILE);
      close(from);
      return false;
    }
  }
  const int to = memory_file();
  bool ok = to >= 0 || (dos_fail(errno), false);
  ok = ok && copy_all(from, to);
  if (path) close(from);
  if (!ok) {
    if (to >= 0) close(to);
    return false;
  }
  // Kept open to the end: the file services open it again by this name.
  *held = "/proc/self/fd/" + std::to_string(to);
  return true;
}

bool dos_hold_bytes(const std::string& bytes, std::string* held) {
  const int to = memory_file();
  if (to < 0) {
    dos_fail(errno);
    return false;
  }
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t w = write(to, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      dos_fail(errno);
      close(to);
      return false;
    }
    done += static_cast<size_t>(w);
  }
  *held = "/proc/self/fd/" + std::to_string(to);
  return true;
}
