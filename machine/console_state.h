// The part of the PC-9801 MS-DOS console that the program drives through its
// escape sequences: cursor visibility and place, the 20/25-line mode and the
// function-key row, and what the BIOS work area reports about them. Both
// machines feed their console output bytes through it.
#ifndef KANATUNE_MACHINE_CONSOLE_STATE_H_
#define KANATUNE_MACHINE_CONSOLE_STATE_H_

#include <cstdint>

struct ConsoleState {
  bool twenty_lines = false;  // 20-line mode, else 25
  bool function_row = true;   // function-key row shown on the bottom line
  bool cursor_visible = true;
  int cursor_row = 0;
  int cursor_col = 0;
  // Escape sequence being received.
  uint8_t pending[8] = {};
  int pending_length = 0;
};

enum class ConsoleEffect {
  none,          // nothing visible changed (also: part of a sequence)
  bell,          // BEL
  cursor_shown,
  cursor_hidden,
  cursor_moved,
  line_mode,     // twenty_lines changed
  function_row,  // function_row changed
  text,          // a plain byte that a console would print
};

// Takes one byte of console output and applies it.
ConsoleEffect console_feed(ConsoleState& state, uint8_t byte);

// The work-area byte at the address (kWorkAreaLineMode, kWorkAreaLastLine);
// 0 for any other address.
uint8_t console_work_area_byte(const ConsoleState& state, uint16_t address);

// Lines the console offers: 25 or 20, one less with the function-key row.
int console_lines(const ConsoleState& state);

#endif  // KANATUNE_MACHINE_CONSOLE_STATE_H_
