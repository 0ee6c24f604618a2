// The Windows console's key records (ReadConsoleInputW) as the keys the
// machine gets: each turned into the bytes xterm sends for it and decoded
// by the terminal's key decoder, so that a console and a terminal fold
// every key alike. Pure, with Windows' own numbers, so that it runs
// anywhere.
#ifndef KANATUNE_TERMINAL_CONSOLE_KEYS_H_
#define KANATUNE_TERMINAL_CONSOLE_KEYS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "terminal/term_keys.h"

// A KEY_EVENT_RECORD's fields.
struct ConsoleKeyRecord {
  bool down = true;            // bKeyDown
  uint16_t repeat = 1;         // wRepeatCount
  uint16_t virtual_key = 0;    // wVirtualKeyCode
  uint16_t character = 0;      // uChar.UnicodeChar, a UTF-16 unit
  uint32_t control_state = 0;  // dwControlKeyState
};

// Windows' virtual-key codes and control key states that the keys are
// told by.
constexpr uint16_t kVkBack = 0x08;
constexpr uint16_t kVkTab = 0x09;
constexpr uint16_t kVkReturn = 0x0D;
constexpr uint16_t kVkSpace = 0x20;
constexpr uint16_t kVkPrior = 0x21;
constexpr uint16_t kVkNext = 0x22;
constexpr uint16_t kVkEnd = 0x23;
constexpr uint16_t kVkHome = 0x24;
constexpr uint16_t kVkLeft = 0x25;
constexpr uint16_t kVkUp = 0x26;
constexpr uint16_t kVkRight = 0x27;
constexpr uint16_t kVkDown = 0x28;
constexpr uint16_t kVkInsert = 0x2D;
constexpr uint16_t kVkDelete = 0x2E;
constexpr uint16_t kVkF1 = 0x70;  // F1..F12 are 0x70..0x7B
constexpr uint32_t kRightAltPressed = 0x0001;
constexpr uint32_t kLeftAltPressed = 0x0002;
constexpr uint32_t kRightCtrlPressed = 0x0004;
constexpr uint32_t kLeftCtrlPressed = 0x0008;
constexpr uint32_t kShiftPressed = 0x0010;
constexpr uint32_t kEnhancedKey = 0x0100;

struct ConsoleKeys {
  TermKeyParser parser;
  uint16_t high_surrogate = 0;  // the first half of a character, waiting
};

// The bytes xterm sends for one press of the key, with the keypad in
// application mode as the terminal machine sets it; empty for a key that
// sends nothing.
std::string console_key_bytes(ConsoleKeys& keys, const ConsoleKeyRecord& record);

// Appends the keys a record gives: none for a key released, one for each
// repeat of a key pressed.
void console_keys_take(ConsoleKeys& keys, const ConsoleKeyRecord& record, std::vector<TermKey>& out);

#endif  // KANATUNE_TERMINAL_CONSOLE_KEYS_H_
