// Text for the console: what the program writes on standard output and
// error, UTF-8 as on POSIX, goes to a console as UTF-16 through
// WriteConsoleW, so that it reads right whatever code page the console has
// (932, 65001) and in Windows Terminal. A file or pipe gets the bytes as
// they are. Where both handles are the one console, one pipe carries both,
// in the order they were written.
#include "terminal/windows_console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

struct Relay {
  HANDLE console = nullptr;
  HANDLE read = nullptr;
  HANDLE write = nullptr;  // the standard handle it stands in for
  std::thread thread;
};

Relay relays[2];

// Bytes in the UTF-8 character that lead starts; 1 for a byte that starts none.
size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

// How much of text ends in whole characters: a character cut by the end of
// a read waits for the rest.
size_t whole(const std::string& text) {
  size_t at = text.size();
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto b = static_cast<unsigned char>(text[text.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    if (utf8_length(b) > back) at = text.size() - back;
    break;
  }
  return at;
}

void relay(Relay* r) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    const bool ok = ReadFile(r->read, buffer, sizeof buffer, &got, nullptr) && got > 0;
    if (ok) pending.append(buffer, got);
    const size_t n = ok ? whole(pending) : pending.size();
    if (n > 0) {
      const int wide_length = MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(n), nullptr, 0);
      std::wstring wide(static_cast<size_t>(wide_length), L'\0');
      MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(n), wide.data(), wide_length);
      DWORD done;
      WriteConsoleW(r->console, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
      pending.erase(0, n);
    }
    if (!ok) break;
  }
  CloseHandle(r->read);
}

bool is_console(HANDLE h) {
  DWORD mode;
  return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// Puts a pipe in the place of the standard handle (and its C descriptor).
bool start_relay(Relay& r, HANDLE console, const DWORD* handles, const int* fds, int count) {
  if (!CreatePipe(&r.read, &r.write, nullptr, 0)) return false;
  const HANDLE write = r.write;
  // A handle of our own: the descriptors given the pipe close theirs.
  if (!DuplicateHandle(GetCurrentProcess(), console, GetCurrentProcess(), &r.console, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    CloseHandle(r.read);
    CloseHandle(r.write);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    SetStdHandle(handles[i], write);
    HANDLE own = nullptr;
    DuplicateHandle(GetCurrentProcess(), write, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(own), _O_BINARY);
    if (fd >= 0) {
      _dup2(fd, fds[i]);
      _close(fd);
    }
  }
  r.thread = std::thread(relay, &r);
  return true;
}

}  // namespace

void windows_console_text_start() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const bool out_console = is_console(out);
  const bool err_console = is_console(err);
  if (out_console && err_console) {
    const DWORD handles[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    const int fds[2] = {1, 2};
    start_relay(relays[0], out, handles, fds, 2);
    return;
  }
  if (out_console) {
    const DWORD handles[1] = {STD_OUTPUT_HANDLE};
    const int fds[1] = {1};
    start_relay(relays[0], out, handles, fds, 1);
  }
  if (err_console) {
    const DWORD handles[1] = {STD_ERROR_HANDLE};
    const int fds[1] = {2};
    start_relay(relays[1], err, handles, fds, 1);
  }
}

void windows_console_text_end() {
  std::fflush(nullptr);
  // The pipes' last writers close, and each relay ends with what came.
  for (int fd : {1, 2}) {
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    const int null_fd = _open_osfhandle(reinterpret_cast<intptr_t>(nul), _O_BINARY);
    if (null_fd >= 0) {
      _dup2(null_fd, fd);
      _close(null_fd);
    }
  }
  for (Relay& r : relays) {
    if (!r.thread.joinable()) continue;
    for (const DWORD h : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      if (GetStdHandle(h) == r.write) SetStdHandle(h, r.console);
    }
    CloseHandle(r.write);
    r.thread.join();
  }
}
