// Streams on Windows: a pipe is held in a temporary file that Windows
// removes once the program lets go of it, however the program ends.
#include "dos/dos_stream.h"

#include <windows.h>

#include <cerrno>

#include "dos/dos_error.h"
#include "dos/dos_path.h"
#include "dos/file_system.h"
#include "dos/windows_files.h"
#include "text/sjis_codec.h"

namespace {

bool is_pipe(int fd) {
  struct stat st;
  return file_system().fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// A new temporary file, deleted when its last handle closes; its path in
// *path (UTF-8).
HANDLE memory_file(std::string* path) {
  wchar_t dir[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0 || n > MAX_PATH) return INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = std::wstring(dir) + L"kanatune-input-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(attempt);
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *path = windows_utf8(name.c_str());
      return h;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool dos_names_stream(const char* path) {
  std::string host;
  if (resolve_dos_path(path, &host) != PathLookup::found) return false;
  const int fd = file_system().open(host.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  const bool stream = is_pipe(fd);
  file_system().close(fd);
  return stream;
}

bool dos_hold_stream(const char* path, std::string* held) {
  int from = 0;
  if (path) {
    std::string host;
    if (resolve_dos_path(path, &host) != PathLookup::found) {
      dos_fail(ENOENT);
      return false;
    }
    from = file_system().open(host.c_str(), O_RDONLY, 0);
    if (from < 0) {
      dos_fail(errno);
      return false;
    }
    if (!is_pipe(from)) {
      dos_fail(DOS_ERROR_NOT_A_FILE);
      file_system().close(from);
      return false;
    }
  } else if (!windows_file_handle(0)) {
    dos_fail(EBADF);  // a closed standard input is no empty file
    return false;
  }
  std::string utf8;
  HANDLE to = memory_file(&utf8);
  bool ok = to != INVALID_HANDLE_VALUE || dos_fail(windows_errno(GetLastError()));
  char buffer[65536];
  while (ok) {
    const ssize_t n = file_system().read(from, buffer, sizeof buffer);
    if (n < 0) {
      ok = false;
      dos_fail(errno);
      break;
    }
    if (n == 0) break;
    DWORD done = 0;
    if (!WriteFile(to, buffer, static_cast<DWORD>(n), &done, nullptr) || done != static_cast<DWORD>(n)) {
      ok = false;
      dos_fail(windows_errno(GetLastError()));
    }
  }
  if (path) file_system().close(from);
  // The file services open it again by its name, in Shift-JIS.
  if (ok && !utf8_to_sjis(utf8, held)) {
    ok = false;
    dos_fail(ENOENT);
  }
  // Kept open to the end: the file goes with the last handle.
  if (!ok && to != INVALID_HANDLE_VALUE) CloseHandle(to);
  return ok;
}
