/*
 * Converts a text word to Shift-JIS by arithmetic: 0x2110 gives j1 0x30, j2 0x21 and so 0x889F.
 */
#include "machine/cell_text.h"

uint16_t word_to_sjis(uint16_t word) {
  const int j1 = (word & 0xFF) + 0x20;
  const int j2 = (word >> 8) & 0x7F;
  int s1 = ((j1 - 0x21) >> 1) + 0x81;
  if (s1 > 0x9F) s1 += 0x40;
  int s2;
  if (j1 & 1) {
    s2 = j2 + 0x1F;
    // Skips 0x7F, which is no Shift-JIS trail byte.
    if (s2 >= 0x7F) ++s2;
  } else {
    s2 = j2 + 0x7E;
  }
  return static_cast<uint16_t>(((s1 & 0xFF) << 8) | (s2 & 0xFF));
}
