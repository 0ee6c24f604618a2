// What the program needs from the host when it runs as a command instead
// of on the screen: the locale's character set, and writes past a file-size
// limit reported as failures instead of ending the process.
#ifndef KANATUNE_CLI_COMMAND_LINE_H_
#define KANATUNE_CLI_COMMAND_LINE_H_

#include "terminal/term_locale.h"

struct LocaleText {
  TermCharset charset;  // what the output is written in
};

// The locale as term_locale_start decides it, its warning on standard
// error. A set that cannot show Japanese (ASCII of the C locale, the Latin
// ones) writes UTF-8 like the terminal machine, and messages in English.
LocaleText locale_text();

// A write past RLIMIT_FSIZE then fails with EFBIG, as a full disk would,
// and one into a pipe whose reader is gone with EPIPE: failures to report,
// not signals that end the process.
void ignore_write_signals();

// Whether the host has an entry of exactly that name.
bool host_entry_exists(const char* name);
// The character set of the locale as it is set now.
TermCharset charset_in_use();

// The exit status a shell shows for a command that SIGPIPE ended.
extern const int PIPE_CLOSED_STATUS;

#endif  // KANATUNE_CLI_COMMAND_LINE_H_
