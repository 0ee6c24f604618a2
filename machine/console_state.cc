/*
 * Picks escape sequences out of a byte stream and keeps the console modes they set. console_feed
 * gathers a sequence in pending across calls, one byte each, and updates the state before it
 * returns the effect. Line counts and work area bytes are derived from that state on demand.
 */
#include "machine/console_state.h"

#include "machine/machine.h"

namespace {

ConsoleEffect finish(ConsoleState& s, ConsoleEffect effect) {
  s.pending_length = 0;
  return effect;
}

// ESC [ > n h|l
ConsoleEffect private_mode(ConsoleState& s, uint8_t n, bool set) {
  switch (n) {
    case '5': {
      s.cursor_visible = !set;
      return finish(s, set ? ConsoleEffect::cursor_hidden : ConsoleEffect::cursor_shown);
    }
    case '3': {
      // An effect is reported only when the mode really changes, so a repeated ESC [ > 3 h gives
      // none.
      bool changed = s.twenty_lines != set;
      s.twenty_lines = set;
      return finish(s, changed ? ConsoleEffect::line_mode : ConsoleEffect::none);
    }
    case '1': {
      bool shown = !set;
      bool changed = s.function_row != shown;
      s.function_row = shown;
      return finish(s, changed ? ConsoleEffect::function_row : ConsoleEffect::none);
    }
    default:
      return finish(s, ConsoleEffect::none);
  }
}

}  // namespace

ConsoleEffect console_feed(ConsoleState& s, uint8_t byte) {
  if (s.pending_length == 0) {
    if (byte == 0x1B) {
      s.pending[s.pending_length++] = byte;
      return ConsoleEffect::none;
    }
    if (byte == 0x07) return ConsoleEffect::bell;
    return ConsoleEffect::text;
  }
  // pending never grows past five bytes, as each branch below finishes by then; a byte that breaks
  // a sequence is dropped with it.
  s.pending[s.pending_length++] = byte;
  const uint8_t* p = s.pending;
  const int n = s.pending_length;
  if (p[1] == '=') {
    if (n < 4) return ConsoleEffect::none;
    // Row and column arrive with 0x20 added: '%' (0x25) is row 5.
    s.cursor_row = p[2] - 0x20;
    s.cursor_col = p[3] - 0x20;
    return finish(s, ConsoleEffect::cursor_moved);
  }
  if (p[1] != '[') return finish(s, ConsoleEffect::none);
  if (n < 3) return ConsoleEffect::none;
  if (p[2] != '>') return finish(s, ConsoleEffect::none);
  if (n < 5) return ConsoleEffect::none;
  if (p[4] == 'h' || p[4] == 'l') return private_mode(s, p[3], p[4] == 'h');
  return finish(s, ConsoleEffect::none);
}

int console_lines(const ConsoleState& s) {
  return (s.twenty_lines ? 20 : 25) - (s.function_row ? 1 : 0);
}

uint8_t console_work_area_byte(const ConsoleState& s, uint16_t address) {
  if (address == kWorkAreaLineMode) return s.twenty_lines ? 0x01 : 0x00;
  // Counted from 0: 25 lines less the function row give 23.
  if (address == kWorkAreaLastLine) return static_cast<uint8_t>(console_lines(s) - 1);
  return 0;
}
