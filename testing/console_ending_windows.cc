// console_ending.exe: however kanatune.exe ends on this console, the
// console is as it was before: the screen buffer shown with its text, its
// size, window and cursor, the code pages and the modes.
//
//   console_ending.exe [--report FILE] [--skip CASE]... PROGRAM
//
// ends the program by CTRL+BREAK and by CTRL+C sent to it, by ESC on a
// console smaller than the screen, which it enlarges, by CTRL+C on the
// notice of a window shrunk below the screen, asked first where changes are
// not saved; and, last, opens the console machine in this process and ends
// it as the window closed would, through the console's handler.
//
//   console_ending.exe [--report FILE] --small PROGRAM
//
// on a console that cannot grow to 80 x 25: the notice of the POSIX build,
// keys dropped, CTRL+C leaving. Each case says "ok" or what differs, on
// standard output or in FILE (wine's console is its terminal's size only
// where standard output is that terminal), or "skipped" when --skip names
// it (CTRL+BREAK, CTRL+C); the status is 1 when one differs.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/terminal_machine.h"
#include "terminal/windows_console.h"

namespace {

HANDLE console_out() {
  return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

HANDLE console_in() {
  return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

std::string utf8(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

// A row of the screen buffer shown now, its blanks at the end cut off.
std::string row_text(int row) {
  const HANDLE out = console_out();
  CONSOLE_SCREEN_BUFFER_INFO info;
  std::string text;
  if (GetConsoleScreenBufferInfo(out, &info) && row < info.dwSize.Y) {
    const SHORT width = info.dwSize.X;
    std::vector<CHAR_INFO> cells(static_cast<size_t>(width));
    SMALL_RECT region{0, static_cast<SHORT>(row), static_cast<SHORT>(width - 1), static_cast<SHORT>(row)};
    if (ReadConsoleOutputW(out, cells.data(), COORD{width, 1}, COORD{0, 0}, &region)) {
      std::wstring wide;
      for (const CHAR_INFO& c : cells) {
        if (!(c.Attributes & COMMON_LVB_TRAILING_BYTE)) wide += c.Char.UnicodeChar;
      }
      text = utf8(wide);
      while (!text.empty() && text.back() == ' ') text.pop_back();
    }
  }
  CloseHandle(out);
  return text;
}

bool wait_for(int row, const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    if (row_text(row).find(text) != std::string::npos) return true;
    Sleep(50);
  }
  return false;
}

// What the program must leave as it found it.
struct State {
  SHORT width, height, left, top, right, bottom, cursor_x, cursor_y;
  WORD attributes;
  DWORD cursor_size;
  BOOL cursor_visible;
  DWORD input_mode, output_mode;
  UINT code_page, output_code_page;
  std::string rows[3];
};

State state_now() {
  State s{};
  const HANDLE out = console_out();
  const HANDLE in = console_in();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out, &info);
  s.width = info.dwSize.X;
  s.height = info.dwSize.Y;
  s.left = info.srWindow.Left;
  s.top = info.srWindow.Top;
  s.right = info.srWindow.Right;
  s.bottom = info.srWindow.Bottom;
  s.cursor_x = info.dwCursorPosition.X;
  s.cursor_y = info.dwCursorPosition.Y;
  s.attributes = info.wAttributes;
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleCursorInfo(out, &cursor);
  s.cursor_size = cursor.dwSize;
  s.cursor_visible = cursor.bVisible;
  GetConsoleMode(in, &s.input_mode);
  GetConsoleMode(out, &s.output_mode);
  s.code_page = GetConsoleCP();
  s.output_code_page = GetConsoleOutputCP();
  CloseHandle(out);
  CloseHandle(in);
  for (int row = 0; row < 3; ++row) s.rows[row] = row_text(row);
  return s;
}

std::string describe(const State& s) {
  char text[512];
  std::snprintf(text, sizeof text,
                "buffer %dx%d, window %d,%d-%d,%d, cursor %d,%d size %lu %s, attributes %#x, modes %#lx %#lx, "
                "code pages %u %u, rows |%s|%s|%s|",
                s.width, s.height, s.left, s.top, s.right, s.bottom, s.cursor_x, s.cursor_y, s.cursor_size,
                s.cursor_visible ? "shown" : "hidden", s.attributes, s.input_mode, s.output_mode, s.code_page,
                s.output_code_page, s.rows[0].c_str(), s.rows[1].c_str(), s.rows[2].c_str());
  return text;
}

// The console as a user may have it: another code page, the cursor
// elsewhere and of another size, text of the user's own.
void prepare(const char* name) {
  const HANDLE out = console_out();
  SetConsoleCP(932);
  SetConsoleOutputCP(932);
  DWORD done;
  const COORD origin{0, 0};
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(out, &info);
  FillConsoleOutputCharacterW(out, L' ', static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y),
                              origin, &done);
  FillConsoleOutputAttribute(out, FOREGROUND_GREEN | BACKGROUND_BLUE,
                             static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y), origin, &done);
  SetConsoleTextAttribute(out, FOREGROUND_GREEN | BACKGROUND_BLUE);
  const std::wstring line = L"C:\\PC98> kanatune ";
  WriteConsoleOutputCharacterW(out, line.c_str(), static_cast<DWORD>(line.size()), origin, &done);
  std::wstring second;
  for (const char* p = name; *p; ++p) second += static_cast<wchar_t>(*p);
  second += L" 漢字";
  WriteConsoleOutputCharacterW(out, second.c_str(), static_cast<DWORD>(second.size()), COORD{0, 1}, &done);
  SetConsoleCursorPosition(out, COORD{7, 2});
  const CONSOLE_CURSOR_INFO cursor{50, TRUE};
  SetConsoleCursorInfo(out, &cursor);
  CloseHandle(out);
}

bool resize(HANDLE out, SHORT width, SHORT height) {
  const SMALL_RECT window{0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(height - 1)};
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(out, &info);
  // The window always inside the buffer: it shrinks first, grows last.
  if (width <= info.dwSize.X && height <= info.dwSize.Y) {
    return SetConsoleWindowInfo(out, TRUE, &window) && SetConsoleScreenBufferSize(out, COORD{width, height});
  }
  return SetConsoleScreenBufferSize(out, COORD{width, height}) && SetConsoleWindowInfo(out, TRUE, &window);
}

void press(WORD vk, wchar_t ch, DWORD state = 0) {
  const HANDLE in = console_in();
  INPUT_RECORD r[2] = {};
  for (int i = 0; i < 2; ++i) {
    r[i].EventType = KEY_EVENT;
    r[i].Event.KeyEvent.bKeyDown = i == 0;
    r[i].Event.KeyEvent.wRepeatCount = 1;
    r[i].Event.KeyEvent.wVirtualKeyCode = vk;
    r[i].Event.KeyEvent.uChar.UnicodeChar = ch;
    r[i].Event.KeyEvent.dwControlKeyState = state;
  }
  DWORD done;
  WriteConsoleInputW(in, r, 2, &done);
  CloseHandle(in);
}

void ctrl_c() { press('C', 0x03, LEFT_CTRL_PRESSED); }

struct Child {
  PROCESS_INFORMATION process{};
  bool started = false;
};

Child start(const char* program, DWORD flags = 0) {
  std::wstring command = L"\"";
  for (const char* p = program; *p; ++p) command += static_cast<wchar_t>(*p);
  command += L"\"";
  STARTUPINFOW info{};
  info.cb = sizeof info;
  Child child;
  child.started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &info, &child.process);
  return child;
}

// The exit status, or -1 when it does not end in time (it is then ended).
long finish(Child& child) {
  if (!child.started) return -1;
  DWORD status = 0;
  if (WaitForSingleObject(child.process.hProcess, 20000) != WAIT_OBJECT_0) {
    TerminateProcess(child.process.hProcess, 1);
    WaitForSingleObject(child.process.hProcess, 5000);
    CloseHandle(child.process.hProcess);
    CloseHandle(child.process.hThread);
    return -1;
  }
  GetExitCodeProcess(child.process.hProcess, &status);
  CloseHandle(child.process.hProcess);
  CloseHandle(child.process.hThread);
  return static_cast<long>(status);
}

bool still_running(const Child& child) { return WaitForSingleObject(child.process.hProcess, 0) == WAIT_TIMEOUT; }

int failures = 0;
std::vector<std::string> skipped;
FILE* report_file = stdout;

bool skip(const char* name) {
  for (const std::string& s : skipped) {
    if (s == name) {
      std::fprintf(report_file, "skipped %s\n", name);
      return true;
    }
  }
  return false;
}

void report(const char* name, const std::string& failure) {
  if (failure.empty()) {
    std::fprintf(report_file, "ok %s\n", name);
  } else {
    std::fprintf(report_file, "FAIL %s: %s\n", name, failure.c_str());
    ++failures;
  }
  std::fflush(report_file);
}

// The state after against the state before, and what happened between.
void compare(const char* name, const State& before, std::string failure) {
  const State after = state_now();
  if (failure.empty() && describe(after) != describe(before)) {
    failure = "the console was\n  " + describe(before) + "\nand is\n  " + describe(after);
  }
  report(name, failure);
}

const char* kMenu = "KANATUNE";

// Ended from outside by a signal of the console.
void signalled(const char* program, const char* name, DWORD event) {
  if (skip(name)) return;
  prepare(name);
  const State before = state_now();
  // CTRL+BREAK goes to a process group; CTRL+C to all on the console.
  Child child = start(program, event == CTRL_BREAK_EVENT ? CREATE_NEW_PROCESS_GROUP : 0);
  std::string failure;
  if (!child.started) {
    failure = "the program cannot be started";
  } else if (!wait_for(0, kMenu)) {
    failure = "no menu: |" + row_text(0) + "|";
  } else if (!GenerateConsoleCtrlEvent(event, event == CTRL_BREAK_EVENT ? child.process.dwProcessId : 0)) {
    failure = "the signal cannot be sent: error " + std::to_string(GetLastError());
  }
  const long status = finish(child);
  // Its status is the console's (wine's is 0, Windows' STATUS_CONTROL_C_EXIT).
  if (failure.empty() && status == -1) failure = "the program did not end";
  compare(name, before, failure);
}

// Smaller than the screen at the start where the console can grow: the
// program's window is the screen's size, the console's is as before.
void enlarged(const char* program) {
  const char* name = "a console smaller than the screen, enlarged";
  prepare(name);
  const HANDLE out = console_out();
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(out, &info);
  const COORD was = info.dwSize;
  std::string failure;
  if (!resize(out, 60, 20)) failure = "the console cannot be made smaller here";
  const State before = state_now();
  Child child = start(program);
  if (failure.empty() && !wait_for(0, kMenu)) failure = "no menu: |" + row_text(0) + "|";
  if (failure.empty()) {
    const HANDLE shown = console_out();
    CONSOLE_SCREEN_BUFFER_INFO now;
    GetConsoleScreenBufferInfo(shown, &now);
    CloseHandle(shown);
    const int width = now.srWindow.Right - now.srWindow.Left + 1;
    const int height = now.srWindow.Bottom - now.srWindow.Top + 1;
    if (width != 80 || height != 25) failure = "the window is " + std::to_string(width) + "x" + std::to_string(height);
  }
  press(VK_ESCAPE, 0x1B);
  const long status = finish(child);
  if (failure.empty() && status != 0) failure = "status " + std::to_string(status);
  compare(name, before, failure);
  resize(out, was.X, was.Y);
  CloseHandle(out);
}

// Shrunk below the screen while it runs, with a change not saved: CTRL+C
// asks, any other key stays, Y leaves.
void shrunk_with_changes(const char* program) {
  const char* name = "CTRL+C on a window shrunk below the screen, with changes";
  prepare(name);
  const State before = state_now();
  Child child = start(program);
  std::string failure;
  if (!wait_for(23, "ESC")) failure = "no menu: |" + row_text(23) + "|";
  if (failure.empty()) {
    // The environment settings: the first setting changed, E keeps it.
    press(VK_RETURN, L'\r');
    if (!wait_for(23, "D=標準")) failure = "no settings screen: |" + row_text(23) + "|";
  }
  if (failure.empty()) {
    press(VK_RIGHT, 0, ENHANCED_KEY);
    press('E', L'e');
    if (!wait_for(23, "RET=実行")) failure = "no menu again: |" + row_text(23) + "|";
  }
  if (failure.empty()) {
    const HANDLE shown = console_out();
    const bool shrunk = resize(shown, 80, 24);
    CloseHandle(shown);
    if (!shrunk) failure = "the program's window cannot be made smaller here";
  }
  const struct {
    void (*keys)();
    int row;
    const char* text;
  } steps[] = {
      {[] {}, 0, "The window is too small (now 80 x 24)."},
      {[] {}, 1, "Make it at least 80 x 25; CTRL+C leaves."},
      {[] { press(VK_ESCAPE, 0x1B); }, 1, "Make it at least 80 x 25; CTRL+C leaves."},
      {ctrl_c, 1, "Changes are not saved. Leave anyway? (Y leaves, any other key stays)"},
      {[] { press('N', L'n'); }, 1, "Make it at least 80 x 25; CTRL+C leaves."},
      {ctrl_c, 1, "Changes are not saved. Leave anyway? (Y leaves, any other key stays)"},
  };
  for (const auto& step : steps) {
    if (!failure.empty()) break;
    step.keys();
    Sleep(200);
    if (!wait_for(step.row, step.text)) failure = "row " + std::to_string(step.row) + " |" + row_text(step.row) + "|";
    if (failure.empty() && !still_running(child)) failure = std::string("ended before ") + step.text;
  }
  press('Y', L'y');
  const long status = finish(child);
  if (failure.empty() && status != 0) failure = "status " + std::to_string(status);
  compare(name, before, failure);
}

// A console that cannot hold the screen: the notice, keys dropped, CTRL+C
// leaving where nothing is unsaved.
void too_small(const char* program) {
  const char* name = "a console that cannot grow to the screen";
  prepare(name);
  const State before = state_now();
  const HANDLE out = console_out();
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(out, &info);
  CloseHandle(out);
  const std::string size = std::to_string(info.srWindow.Right - info.srWindow.Left + 1) + " x " +
                           std::to_string(info.srWindow.Bottom - info.srWindow.Top + 1);
  Child child = start(program);
  std::string failure;
  if (!wait_for(0, "The window is too small (now " + size + ").")) {
    failure = "row 0 |" + row_text(0) + "| on a console of " + describe(state_now());
  }
  if (failure.empty() && !wait_for(1, "Make it at least 80 x 25; CTRL+C leaves.")) {
    failure = "row 1 |" + row_text(1) + "|";
  }
  if (failure.empty()) {
    press(VK_ESCAPE, 0x1B);
    press(VK_RETURN, L'\r');
    press('Q', L'q');
    Sleep(500);
    if (!still_running(child)) failure = "a key other than CTRL+C ended the program";
    if (failure.empty() && row_text(1) != "Make it at least 80 x 25; CTRL+C leaves.") {
      failure = "row 1 |" + row_text(1) + "|";
    }
  }
  ctrl_c();
  const long status = finish(child);
  if (failure.empty() && status != 0) failure = "status " + std::to_string(status);
  compare(name, before, failure);
}

// The console machine of this process, ended as the window closed ends
// it: the console's handler runs, and the process would end after it.
void closed() {
  const char* name = "the window closed";
  prepare(name);
  const State before = state_now();
  std::string error;
  std::string failure;
  Machine* machine = open_terminal_machine(error, [] { return false; });
  if (!machine) failure = "no console machine: " + error;
  if (failure.empty()) {
    machine->present_screen();
    if (row_text(1) == before.rows[1]) failure = "the console machine took nothing over";
  }
  if (failure.empty() && windows_console_ending(CTRL_CLOSE_EVENT) != FALSE) {
    failure = "the handler ended the ending itself";
  }
  compare(name, before, failure);
}

BOOL WINAPI not_us(DWORD) { return TRUE; }

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  for (; at + 1 < argc; at += 2) {
    if (std::strcmp(argv[at], "--skip") == 0) {
      skipped.push_back(argv[at + 1]);
    } else if (std::strcmp(argv[at], "--report") == 0) {
      report_file = std::fopen(argv[at + 1], "w");
      if (!report_file) return 2;
    } else {
      break;
    }
  }
  if (argc - at == 2 && std::strcmp(argv[at], "--small") == 0) {
    too_small(argv[at + 1]);
    return failures ? 1 : 0;
  }
  if (argc - at != 1) {
    std::fputs("usage: console_ending [--report FILE] [--skip CASE]... [--small] PROGRAM\n", stderr);
    return 2;
  }
  const char* program = argv[at];
  // The CTRL+C sent to all on the console is for the program alone.
  SetConsoleCtrlHandler(not_us, TRUE);
  signalled(program, "CTRL+BREAK", CTRL_BREAK_EVENT);
  signalled(program, "CTRL+C", CTRL_C_EVENT);
  enlarged(program);
  shrunk_with_changes(program);
  closed();
  return failures ? 1 : 0;
}
