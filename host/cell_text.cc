/*
 * Turns a run of text video memory cells into UTF-8. A single-byte cell gives one character, a
 * double-byte pair gives one character, and a lone right half gives a space.
 */
#include "host/cell_text.h"

#include "host/vram.h"
#include "text/line_chars.h"
#include "text/sjis_codec.h"

// For 0x2104, j1 is 0x24 and j2 is 0x21, so the result is 0x829F.
uint16_t word_to_sjis(uint16_t word) {
  const int j1 = (word & 0xFF) + 0x20;
  const int j2 = (word >> 8) & 0x7F;
  int s1 = ((j1 - 0x21) >> 1) + 0x81;
  if (s1 > 0x9F) s1 += 0x40;
  int s2;
  if (j1 & 1) {
    s2 = j2 + 0x1F;
    if (s2 >= 0x7F) ++s2;
  } else {
    s2 = j2 + 0x7E;
  }
  return static_cast<uint16_t>(((s1 & 0xFF) << 8) | (s2 & 0xFF));
}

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
    // Skips only the matching right half inside the range; another one becomes a space on its own
    // turn.
    if (i + 1 < first + count && vram_text(i + 1) == (word | 0x8000)) ++i;
  }
  return out;
}
