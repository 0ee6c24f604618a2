// The machine on the Windows console. The program draws on a screen buffer
// of its own, 80 x 25 cells written whole with WriteConsoleOutputW (which
// needs no VT sequences), a double-width character in two cells marked
// leading and trailing. Keys come from ReadConsoleInputW, each turned into
// the bytes xterm sends for it and decoded by the POSIX terminal's key
// decoder, so that both fold every key alike. However the program ends
// (its end, CTRL+C, CTRL+BREAK, the window closed), the console gets its
// own screen buffer, modes and cursor back.
#include "terminal/terminal_machine.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/console_state.h"
#include "machine/vram.h"
#include "terminal/console_input.h"
#include "terminal/console_keys.h"
#include "terminal/key_queue.h"
#include "terminal/term_locale.h"
#include "terminal/term_output.h"
#include "terminal/too_small.h"
#include "terminal/windows_console.h"
#include "text/sjis_codec.h"

namespace {

// What is given back at the end, kept where the console's handlers find it.
struct Restore {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE original = INVALID_HANDLE_VALUE;  // the user's screen buffer
  HANDLE screen = INVALID_HANDLE_VALUE;    // ours
  DWORD input_mode = 0;
  bool input_mode_known = false;
  volatile LONG done = 0;
};

Restore restore;

void give_back() {
  if (InterlockedExchange(&restore.done, 1) != 0) return;
  if (restore.input_mode_known) SetConsoleMode(restore.input, restore.input_mode);
  if (restore.original != INVALID_HANDLE_VALUE) SetConsoleActiveScreenBuffer(restore.original);
  if (restore.screen != INVALID_HANDLE_VALUE) CloseHandle(restore.screen);
}

BOOL WINAPI give_back_on_ending(DWORD event) { return windows_console_ending(event); }

// The Windows console attribute of a look: bright colours on black.
WORD attributes_of(uint8_t look) {
  static constexpr WORD kColours[8] = {
      0,
      FOREGROUND_RED,
      FOREGROUND_GREEN,
      FOREGROUND_RED | FOREGROUND_GREEN,
      FOREGROUND_BLUE,
      FOREGROUND_RED | FOREGROUND_BLUE,
      FOREGROUND_GREEN | FOREGROUND_BLUE,
      FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE,
  };
  const uint8_t colour = look & 0x07;
  WORD a = kColours[colour];
  if (colour != 0) a |= FOREGROUND_INTENSITY;
  if (look & kLookReverse) a = static_cast<WORD>(a << 4);
  if (look & kLookUnderline) a |= COMMON_LVB_UNDERSCORE;
  return a;
}

// The key records' numbers are Windows' own.
static_assert(kVkBack == VK_BACK && kVkTab == VK_TAB && kVkReturn == VK_RETURN && kVkSpace == VK_SPACE);
static_assert(kVkPrior == VK_PRIOR && kVkNext == VK_NEXT && kVkEnd == VK_END && kVkHome == VK_HOME);
static_assert(kVkLeft == VK_LEFT && kVkUp == VK_UP && kVkRight == VK_RIGHT && kVkDown == VK_DOWN);
static_assert(kVkInsert == VK_INSERT && kVkDelete == VK_DELETE && kVkF1 == VK_F1 && kVkF1 + 11 == VK_F12);
static_assert(kRightAltPressed == RIGHT_ALT_PRESSED && kLeftAltPressed == LEFT_ALT_PRESSED);
static_assert(kRightCtrlPressed == RIGHT_CTRL_PRESSED && kLeftCtrlPressed == LEFT_CTRL_PRESSED);
static_assert(kShiftPressed == SHIFT_PRESSED && kEnhancedKey == ENHANCED_KEY);

bool is_console(HANDLE h) {
  DWORD mode;
  return GetConsoleMode(h, &mode);
}

class ConsoleMachine : public Machine {
 public:
  ConsoleMachine(HANDLE input, HANDLE screen) : input_(input), screen_(screen) {
    presenter_.charset = TermCharset::utf8;
    // A Japanese console draws the characters of ambiguous width in two
    // cells, as its code page 932 has them; with the cells marked leading
    // and trailing that is what every console shows.
    presenter_.ambiguous_known = true;
    presenter_.ambiguous_wide = true;
    stdin_ = GetStdHandle(STD_INPUT_HANDLE);
    stdin_file_ = stdin_ && stdin_ != INVALID_HANDLE_VALUE && !is_console(stdin_) &&
                  GetFileType(stdin_) != FILE_TYPE_UNKNOWN;
    handle_console_[0] = is_console(GetStdHandle(STD_INPUT_HANDLE));
    handle_console_[1] = is_console(GetStdHandle(STD_OUTPUT_HANDLE));
    update_size();
  }

  void set_unsaved(bool (*unsaved)()) { unsaved_ = unsaved; }

  KeyEvent read_key() override {
    KeyEvent key;
    while (!key_queue_take_key(queue_, &key)) wait_for_console(false);
    return key;
  }

  uint8_t read_console_byte() override {
    if (stdin_file_) {
      const int b = read_stdin_byte();
      if (b >= 0) return static_cast<uint8_t>(b);
      stdin_file_ = false;
    }
    for (;;) {
      uint8_t byte;
      switch (key_queue_take_console_byte(queue_, &byte)) {
        case ConsoleTake::byte: return byte;
        case ConsoleTake::refused: beep(); break;
        case ConsoleTake::none: wait_for_console(true); break;
      }
    }
  }

  void write_console_byte(uint8_t byte) override {
    if (console_feed(console_, byte) == ConsoleEffect::bell) beep();
  }

  void present_screen() override { present(false); }

  uint16_t device_info(int handle, int subfunction, uint16_t value) override {
    if (handle < 0 || handle > 1 || !handle_console_[handle]) return 0;
    if (subfunction == 1) raw_[handle] = value & kDeviceRaw;
    return static_cast<uint16_t>(0x80D3 | (raw_[handle] ? kDeviceRaw : 0));
  }

  uint8_t work_area_byte(uint16_t address) override { return console_work_area_byte(console_, address); }

  [[noreturn]] void exit_process(int status) override {
    std::fflush(nullptr);
    present(false);
    give_back();
    windows_wait_if_alone();
    std::exit(status);
  }

 private:
  void beep() { MessageBeep(MB_OK); }

  void update_size() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(screen_, &info)) {
      width_ = info.srWindow.Right - info.srWindow.Left + 1;
      height_ = info.srWindow.Bottom - info.srWindow.Top + 1;
    }
    too_small_ = width_ < kScreenColumns || height_ < kScreenRows;
    if (!too_small_) notice_.asking = false;
    notice_shown_ = false;
  }

  void present(bool editing) {
    if (too_small_) {
      if (!notice_shown_) show_too_small();
      return;
    }
    notice_shown_ = false;
    term_frame_from_vram(frame_);
    frame_.cursor_visible = console_.cursor_visible;
    frame_.cursor_row = console_.cursor_row;
    frame_.cursor_col = console_.cursor_col;
    CHAR_INFO cells[kScreenCells];
    for (int row = 0; row < kScreenRows; ++row) {
      TermGlyph glyphs[kScreenColumns];
      term_layout_row(presenter_, frame_, row, glyphs);
      for (int col = 0; col < kScreenColumns; ++col) {
        const TermGlyph& g = glyphs[col];
        CHAR_INFO& cell = cells[row * kScreenColumns + col];
        cell.Attributes = attributes_of(g.look);
        if (g.kind == TermGlyph::continuation) {
          cell.Char.UnicodeChar = cells[row * kScreenColumns + col - 1].Char.UnicodeChar;
          cell.Attributes |= COMMON_LVB_TRAILING_BYTE;
          continue;
        }
        cell.Char.UnicodeChar = g.code_point <= 0xFFFF ? static_cast<wchar_t>(g.code_point) : L'?';
        if (g.kind == TermGlyph::wide || g.kind == TermGlyph::wide_guess) cell.Attributes |= COMMON_LVB_LEADING_BYTE;
      }
    }
    SMALL_RECT region{0, 0, kScreenColumns - 1, kScreenRows - 1};
    WriteConsoleOutputW(screen_, cells, COORD{kScreenColumns, kScreenRows}, COORD{0, 0}, &region);
    CONSOLE_CURSOR_INFO cursor{static_cast<DWORD>(editing ? 25 : 100), frame_.cursor_visible ? TRUE : FALSE};
    SetConsoleCursorInfo(screen_, &cursor);
    SetConsoleCursorPosition(screen_,
                             COORD{static_cast<SHORT>(frame_.cursor_col), static_cast<SHORT>(frame_.cursor_row)});
  }

  void show_too_small() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen_, &info)) return;
    const DWORD all = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done;
    FillConsoleOutputCharacterW(screen_, L' ', all, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(screen_, FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE, all, COORD{0, 0}, &done);
    SetConsoleCursorPosition(screen_, COORD{0, 0});
    std::string first, second, utf8;
    too_small_lines(notice_, width_, height_, first, second);
    if (!sjis_to_utf8(first + "\r\n" + second, &utf8)) utf8 = "?";
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring text(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, text.data(), n);
    WriteConsoleW(screen_, text.c_str(), static_cast<DWORD>(n - 1), &done, nullptr);
    CONSOLE_CURSOR_INFO cursor{25, TRUE};
    SetConsoleCursorInfo(screen_, &cursor);
    notice_shown_ = true;
  }

  // Keys are read only while the program waits for one, so nothing is
  // half done when it ends here.
  void take_keys(const std::vector<TermKey>& keys) {
    for (const TermKey& k : keys) {
      if (!too_small_) {
        key_queue_put(queue_, k);
        continue;
      }
      switch (too_small_key(notice_, k.key.code, unsaved_ && unsaved_())) {
        case TooSmallKey::leave: exit_process(0); break;
        case TooSmallKey::redraw: notice_shown_ = false; break;
        case TooSmallKey::beep: beep(); break;
      }
    }
  }

  // Shows the screen, then waits for what the console sends and takes it.
  void wait_for_console(bool editing) {
    present(editing);
    if (WaitForSingleObject(input_, INFINITE) != WAIT_OBJECT_0) std::exit(1);
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!ReadConsoleInputW(input_, records, 64, &n)) std::exit(1);  // no console, no keys
    for (DWORD i = 0; i < n; ++i) {
      const INPUT_RECORD& r = records[i];
      if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        fit_window();
        update_size();
        continue;
      }
      if (r.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
      ConsoleKeyRecord record;
      record.down = k.bKeyDown;
      record.repeat = k.wRepeatCount;
      record.virtual_key = k.wVirtualKeyCode;
      record.character = static_cast<uint16_t>(k.uChar.UnicodeChar);
      record.control_state = k.dwControlKeyState;
      std::vector<TermKey> keys;
      console_keys_take(keys_, record, keys);
      take_keys(keys);
    }
  }

  // Our buffer is exactly the picture: no scrolling past it. On a console
  // that cannot show the picture the notice stands in a buffer no larger
  // than the console (wine would show one larger than its terminal).
  void fit_window() {
    const COORD largest = GetLargestConsoleWindowSize(screen_);
    if (largest.X < kScreenColumns || largest.Y < kScreenRows) return;
    SetConsoleScreenBufferSize(screen_, COORD{kScreenColumns, kScreenRows});
  }

  int read_stdin_byte() {
    for (;;) {
      if (stdin_out_pos_ < stdin_out_.size()) return static_cast<uint8_t>(stdin_out_[stdin_out_pos_++]);
      stdin_out_.clear();
      stdin_out_pos_ = 0;
      int refused = 0;
      if (stdin_pos_ < stdin_len_) {
        console_input_feed(stdin_input_, stdin_buf_[stdin_pos_++], stdin_out_, refused);
        if (refused > 0) beep();
        continue;
      }
      if (stdin_ended_) return -1;
      present(true);
      DWORD got = 0;
      if (!ReadFile(stdin_, stdin_buf_, sizeof stdin_buf_, &got, nullptr) || got == 0) {
        console_input_end(stdin_input_, refused);
        if (refused > 0) beep();
        stdin_ended_ = true;
        continue;
      }
      stdin_pos_ = 0;
      stdin_len_ = static_cast<int>(got);
    }
  }

  HANDLE input_;
  HANDLE screen_;
  bool (*unsaved_)() = nullptr;
  ConsoleKeys keys_;
  TermPresenter presenter_;
  TermFrame frame_;
  ConsoleState console_;
  KeyQueue queue_;
  int width_ = kScreenColumns;
  int height_ = kScreenRows;
  bool too_small_ = false;
  bool notice_shown_ = false;
  TooSmallNotice notice_;
  bool handle_console_[2] = {false, false};
  bool raw_[2] = {false, false};
  HANDLE stdin_ = nullptr;
  bool stdin_file_ = false;
  ConsoleInput stdin_input_;
  std::string stdin_out_;
  size_t stdin_out_pos_ = 0;
  bool stdin_ended_ = false;
  uint8_t stdin_buf_[4096];
  int stdin_pos_ = 0;
  int stdin_len_ = 0;
};

std::string message(const char* sjis) {
  std::string utf8;
  if (!sjis_to_utf8(sjis, &utf8)) utf8 = "?";
  return "kanatune: " + utf8 + "\n";
}

// Our screen buffer at 80 x 25, the window made as large where the
// console lets it grow.
void size_screen(HANDLE screen) {
  const COORD largest = GetLargestConsoleWindowSize(screen);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return;
  const SHORT width = info.srWindow.Right - info.srWindow.Left + 1;
  const SHORT height = info.srWindow.Bottom - info.srWindow.Top + 1;
  const bool can_grow = largest.X >= kScreenColumns && largest.Y >= kScreenRows;
  if (width < kScreenColumns || height < kScreenRows) {
    if (!can_grow) return;  // the notice asks the user instead
  }
  // The buffer first where the window shrinks, else the window first.
  const SMALL_RECT window{0, 0, kScreenColumns - 1, kScreenRows - 1};
  if (width >= kScreenColumns && height >= kScreenRows) {
    SetConsoleWindowInfo(screen, TRUE, &window);
    SetConsoleScreenBufferSize(screen, COORD{kScreenColumns, kScreenRows});
  } else {
    SetConsoleScreenBufferSize(screen, COORD{std::max<SHORT>(width, kScreenColumns),
                                             std::max<SHORT>(height, kScreenRows)});
    SetConsoleWindowInfo(screen, TRUE, &window);
    SetConsoleScreenBufferSize(screen, COORD{kScreenColumns, kScreenRows});
  }
}

}  // namespace

int windows_console_ending(unsigned long) {
  give_back();
  return FALSE;  // and end as the console would
}

Machine* open_terminal_machine(std::string& error, bool (*unsaved)()) {
  static ConsoleMachine* opened = nullptr;
  if (opened) return opened;
  term_locale_start();
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
    error = message(translated("there is no console; start kanatune in a console window"));
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    return nullptr;
  }
  HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen == INVALID_HANDLE_VALUE) {
    error = message(translated("the console cannot be used"));
    CloseHandle(input);
    CloseHandle(output);
    return nullptr;
  }
  restore.input = input;
  restore.input_mode = mode;
  restore.input_mode_known = true;
  restore.original = output;
  restore.screen = screen;
  SetConsoleCtrlHandler(give_back_on_ending, TRUE);
  std::atexit(give_back);
  // CTRL+C is a key, as in a raw terminal; no selection with the mouse
  // takes the keys away.
  SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  SetConsoleActiveScreenBuffer(screen);
  size_screen(screen);
  opened = new ConsoleMachine(input, screen);
  opened->set_unsaved(unsaved);
  return opened;
}

void windows_wait_if_alone() {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return;
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  const bool known = GetConsoleMode(input, &mode);
  SetConsoleMode(input, ENABLE_EXTENDED_FLAGS);
  const std::string text = message(translated("press any key to close this window"));
  std::wstring wide(text.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), wide.data(),
                                    static_cast<int>(wide.size()));
  HANDLE err = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  DWORD done;
  if (err != INVALID_HANDLE_VALUE) {
    WriteConsoleW(err, wide.c_str(), static_cast<DWORD>(n > 0 ? n : 0), &done, nullptr);
    CloseHandle(err);
  }
  FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD r;
    DWORD got = 0;
    if (!ReadConsoleInputW(input, &r, 1, &got) || got == 0) break;
    if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown) break;
  }
  if (known) SetConsoleMode(input, mode);
  CloseHandle(input);
}
