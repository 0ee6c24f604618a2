#include "testing/screen_text.h"

#include "machine/cell_text.h"
#include "machine/vram.h"
#include "screen/text_screen.h"
#include "text/line_chars.h"
#include "text/sjis_codec.h"

namespace {

// The text of count cells from first, as UTF-8: one character per
// character cell, a line character as its box-drawing look-alike, a cell
// without a character as a blank.
std::string cells_utf8(int first, int count) {
  std::string out;
  for (int i = first; i < first + count; ++i) {
    const uint16_t word = vram_text(i);
    if (!is_double_byte_word(word)) {
      const uint32_t c = single_byte_to_unicode(static_cast<uint8_t>(word));
      append_utf8(out, c ? c : ' ');
      continue;
    }
    if (is_right_half(word)) {
      out += ' ';  // a right half whose left half is elsewhere
      continue;
    }
    const uint16_t sjis = word_to_sjis(word);
    uint32_t c = line_glyph(line_role(sjis));
    if (!c) c = sjis_to_unicode(sjis);
    append_utf8(out, c ? c : 0x3013);  // geta mark for a code without a character
    if (i + 1 < first + count && vram_text(i + 1) == (word | 0x8000)) ++i;
  }
  return out;
}

}  // namespace

std::string screen_row(int row, int col, int width) {
  return cells_utf8(row * kScreenColumns + col, width);
}

uint8_t screen_attr(int row, int col) { return vram_attr(row * kScreenColumns + col); }

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string message() { return trimmed(screen_row(MESSAGE_ROW)); }
std::string guide() { return trimmed(screen_row(GUIDE_ROW)); }

std::string to_sjis(std::string_view utf8) {
  std::string sjis;
  return utf8_to_sjis(utf8, &sjis) ? sjis : std::string();
}

std::string to_utf8(std::string_view sjis) {
  std::string utf8;
  return sjis_to_utf8(sjis, &utf8) ? utf8 : std::string();
}
