/*
 * Turns text fed byte by byte into Shift-JIS; ConsoleInput carries an unfinished character and a
 * CR just seen between calls.
 */
#include "terminal/console_input.h"

namespace {

void put_sjis(int sjis, std::string& out) {
  if (sjis >= 0x100) out += static_cast<char>(sjis >> 8);
  out += static_cast<char>(sjis & 0xFF);
}

}  // namespace

void console_input_feed(ConsoleInput& in, uint8_t byte, std::string& out, int& refused) {
  // Cleared on each byte, so only a LF directly after a CR is dropped and CR LF gives one RET.
  const bool after_cr = in.after_cr;
  in.after_cr = false;
  if (in.character.length > 0 || byte >= 0x80) {
    const int r = term_char_add(in.charset, in.character, byte);
    if (r == kTermCharMore) return;
    if (r == kTermCharLacking) {
      ++refused;
      return;
    }
    if (r != kTermCharBroken) {
      put_sjis(r, out);
      return;
    }
    ++refused;  // the broken character; the byte starts afresh
    // Such a byte may begin a new character; a lower one falls through as plain text.
    if (byte >= 0x80) {
      console_input_feed(in, byte, out, refused);
      return;
    }
  }
  if (byte == '\n') {
    if (!after_cr) out += '\r';
    return;
  }
  if (byte == '\r') in.after_cr = true;
  out += static_cast<char>(byte);
}

void console_input_end(ConsoleInput& in, int& refused) {
  if (in.character.length > 0) ++refused;
  in.character.length = 0;
  in.after_cr = false;
}
