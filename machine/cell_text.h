// What a text VRAM cell holds: the PC-9801 text code back to Shift-JIS. The
// terminal machine draws with it and the tests read the screen back through
// it.
#ifndef KANATUNE_MACHINE_CELL_TEXT_H_
#define KANATUNE_MACHINE_CELL_TEXT_H_

#include <cstdint>

// A text word holds a double-byte character when its high byte is not 0; the
// left half has bit 15 clear, the right half is the same word with bit 15 set.
inline bool is_double_byte_word(uint16_t word) { return (word & 0x7F00) != 0; }
inline bool is_right_half(uint16_t word) { return (word & 0x8000) != 0; }

// Shift-JIS code of the double-byte character of a left-half word.
uint16_t word_to_sjis(uint16_t word);

#endif  // KANATUNE_MACHINE_CELL_TEXT_H_
