// The PC-9801 line characters, by their Shift-JIS codes. They are not in
// Windows-31J, so they cannot be written as literals; put_string and
// put_repeated (screen/text_screen.h) draw them.
#ifndef KANATUNE_SCREEN_LINE_CHARS_H_
#define KANATUNE_SCREEN_LINE_CHARS_H_

inline constexpr char LINE_SEPARATOR[] = "\x86\xA2";     // titles, separator rows
inline constexpr char LINE_HORIZONTAL[] = "\x86\xA3";    // frame edges
inline constexpr char LINE_GRID[] = "\x86\xA4";          // grid columns
inline constexpr char LINE_VERTICAL[] = "\x86\xA5";      // frame sides
inline constexpr char LINE_TOP_LEFT[] = "\x86\xB1";
inline constexpr char LINE_TOP_RIGHT[] = "\x86\xB5";
inline constexpr char LINE_BOTTOM_LEFT[] = "\x86\xB9";
inline constexpr char LINE_BOTTOM_RIGHT[] = "\x86\xBD";

#endif  // KANATUNE_SCREEN_LINE_CHARS_H_
