#include "testing/windows_posix_test.h"

#include <fcntl.h>
#include <stdlib.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "dos/windows_files.h"

namespace {

// The tests' own open() writes bytes as they are, as on POSIX, not text.
const int binary_files = (_fmode = _O_BINARY);

}  // namespace

int link(const char* from, const char* to) {
  (void)binary_files;
  std::wstring f, t;
  if (!windows_wide_path(from, &f) || !windows_wide_path(to, &t)) {
    errno = ENOENT;
    return -1;
  }
  if (CreateHardLinkW(t.c_str(), f.c_str(), nullptr)) return 0;
  errno = windows_errno(GetLastError());
  return -1;
}
