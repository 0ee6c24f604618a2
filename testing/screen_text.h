// Helpers that keep the tests' assertions readable.
#ifndef KANATUNE_TESTING_SCREEN_TEXT_H_
#define KANATUNE_TESTING_SCREEN_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

// The text of a screen row, or of width cells of it from col, as UTF-8.
std::string screen_row(int row, int col = 0, int width = 80);

// Attribute of the cell at (row, col).
uint8_t screen_attr(int row, int col);

// The text without its trailing blanks.
std::string trimmed(std::string text);
// The message row and the guide row, without trailing blanks.
std::string message();
std::string guide();

// UTF-8 to Shift-JIS (Windows-31J) and back, through text/sjis_codec.h, for
// test data written readably. Empty when a character has no counterpart.
std::string to_sjis(std::string_view utf8);
std::string to_utf8(std::string_view sjis);

#endif  // KANATUNE_TESTING_SCREEN_TEXT_H_
