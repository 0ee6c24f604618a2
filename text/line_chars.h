// The PC-9801 line characters the program draws, all in one table. They are
// NEC's row 0x86, which Windows-31J lacks: no literal spells them and the
// codec knows no code point for them. The screen layer draws them by their
// bytes (put_string, put_repeated); the terminal and the tests' screen
// reader show each as the box-drawing character that looks like it.
#ifndef KANATUNE_TEXT_LINE_CHARS_H_
#define KANATUNE_TEXT_LINE_CHARS_H_

#include <cstdint>

// The part a line character plays in a drawing.
// A frame's side and a grid's column line are both vertical; they differ in
// which of their two cells a one-column terminal draws the line in.
enum class LineRole { none, horizontal, vertical, grid, top_left, top_right, bottom_left, bottom_right };

struct LineChar {
  char text[3];  // its Shift-JIS bytes, NUL-terminated
  LineRole role;
  uint32_t look_alike;  // the box-drawing character of the role
};

inline constexpr LineChar kLineChars[] = {
    {"\x86\xA2", LineRole::horizontal, 0x2500},  // titles, separator rows
    {"\x86\xA3", LineRole::horizontal, 0x2500},  // frame edges
    {"\x86\xA4", LineRole::grid, 0x2502},        // grid columns
    {"\x86\xA5", LineRole::vertical, 0x2502},    // frame sides
    {"\x86\xB1", LineRole::top_left, 0x250C},    {"\x86\xB5", LineRole::top_right, 0x2510},
    {"\x86\xB9", LineRole::bottom_left, 0x2514}, {"\x86\xBD", LineRole::bottom_right, 0x2518},
};

inline constexpr const char* LINE_SEPARATOR = kLineChars[0].text;
inline constexpr const char* LINE_HORIZONTAL = kLineChars[1].text;
inline constexpr const char* LINE_GRID = kLineChars[2].text;
inline constexpr const char* LINE_VERTICAL = kLineChars[3].text;
inline constexpr const char* LINE_TOP_LEFT = kLineChars[4].text;
inline constexpr const char* LINE_TOP_RIGHT = kLineChars[5].text;
inline constexpr const char* LINE_BOTTOM_LEFT = kLineChars[6].text;
inline constexpr const char* LINE_BOTTOM_RIGHT = kLineChars[7].text;

// The role of a double-byte Shift-JIS code; none for any other character.
constexpr LineRole line_role(uint16_t sjis) {
  for (const LineChar& c : kLineChars) {
    if (sjis == ((static_cast<uint8_t>(c.text[0]) << 8) | static_cast<uint8_t>(c.text[1]))) return c.role;
  }
  return LineRole::none;
}

// The box-drawing character that looks like the role; 0 for none.
constexpr uint32_t line_glyph(LineRole role) {
  for (const LineChar& c : kLineChars) {
    if (c.role == role) return c.look_alike;
  }
  return 0;
}

#endif  // KANATUNE_TEXT_LINE_CHARS_H_
