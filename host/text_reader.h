// Reading a text stream (host/dos_file.h: text_open, text_getc, text_close)
// a line at a time, straight out of the stream's buffer.
#ifndef KANATUNE_HOST_TEXT_READER_H_
#define KANATUNE_HOST_TEXT_READER_H_

#include <cstddef>

#include "host/dos_file.h"

// A line in place in the stream's buffer, a NUL after its bytes. Valid
// until the next call on the stream.
struct TextLine {
  const char* text;
  size_t length;
  bool holds_nul;  // a NUL among the bytes, where a C string of them would end
};

// The longest piece text_read_line hands out.
constexpr size_t kTextLineLimit = 4096;

// The next line without its LF, CRs dropped as text_getc drops them; a line
// of limit bytes or more comes as a piece of its first limit bytes, the rest
// (possibly empty) being the next line. Returns 0, kTextEnd when no byte is
// left, or kTextError once reading failed, also part way through a line.
// limit is taken between 1 and kTextLineLimit.
int text_read_line(TextReader* reader, size_t limit, TextLine* line);

#endif  // KANATUNE_HOST_TEXT_READER_H_
