// Console input redirected from a file or a pipe: text in the terminal's
// character set, as typed input is, turned into the Shift-JIS bytes that
// MS-DOS console input delivers. LF, CR and CR LF each end a line as RET.
#ifndef KANATUNE_TERMINAL_CONSOLE_INPUT_H_
#define KANATUNE_TERMINAL_CONSOLE_INPUT_H_

#include <cstdint>
#include <string>

#include "terminal/term_charset.h"

struct ConsoleInput {
  TermCharset charset = TermCharset::utf8;
  TermCharBuilder character;
  bool after_cr = false;
};

// Takes one byte of the text: appends the console bytes it completes, and
// counts in refused the characters that Shift-JIS lacks or that are broken.
void console_input_feed(ConsoleInput& input, uint8_t byte, std::string& out, int& refused);

// The text has ended: an unfinished character is refused.
void console_input_end(ConsoleInput& input, int& refused);

#endif  // KANATUNE_TERMINAL_CONSOLE_INPUT_H_
