// Text between the program's Shift-JIS and the locale's character set, for
// the command-line mode.
#ifndef KANATUNE_CLI_CLI_TEXT_H_
#define KANATUNE_CLI_CLI_TEXT_H_

#include <string>
#include <string_view>

#include "terminal/term_charset.h"

// Shift-JIS text in the locale's set. A character the set lacks, a byte
// that is no character, and a control byte other than TAB and LF each
// become "?": the output is plain text, whatever a file holds.
std::string locale_from_sjis(TermCharset charset, std::string_view sjis);
// The same for a text that goes on after sjis, appended to out: a lead
// byte at the end is left for the rest, unless last. Returns the bytes
// converted.
size_t locale_from_sjis_part(TermCharset charset, std::string_view sjis, bool last, std::string& out);

// A path as typed in the locale's set, in the Shift-JIS the file services
// take; false when it has a character Shift-JIS lacks or bytes that are no
// text of the set.
bool sjis_from_locale(TermCharset charset, std::string_view text, std::string* sjis);

// Text as it came in the locale's set, with every control character and
// every byte that is no character of the set shown as "?", so that a file
// name cannot move the cursor or start an escape sequence.
std::string printable(TermCharset charset, std::string_view text);

#endif  // KANATUNE_CLI_CLI_TEXT_H_
