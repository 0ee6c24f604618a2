// The locale, decided once for both modes from what setlocale gives: a
// named locale that is not installed is the C locale (taken as UTF-8), with
// one warning, and not the character set its name would have. One that
// only another category names costs nothing more: the character set comes
// from LC_CTYPE, the messages' language from LC_MESSAGES.
#ifndef KANATUNE_TERMINAL_TERM_LOCALE_H_
#define KANATUNE_TERMINAL_TERM_LOCALE_H_

#include <string>

#include "terminal/term_charset.h"

struct TermLocale {
  std::string codeset;    // nl_langinfo(CODESET) of the locale in use
  bool shows_japanese;    // UTF-8, EUC-JP or Shift-JIS (the C locale's ASCII is not)
  TermCharset charset;    // the set output is written in; UTF-8 where none fits
  std::string warning;    // one line for standard error, empty when all is well
};

// Sets the process's locale from the environment (LC_ALL, LC_*, LANG), and
// finds the message catalogue beside the program: ../share/locale from its
// directory where it is installed, locale/ in the build tree.
TermLocale term_locale_start();

// A message outside the screens, written in English: its translation for
// the user's LC_MESSAGES (through LANGUAGE, LC_ALL, LANG as gettext takes
// them) where the catalogue has one and the character set can show it,
// else the English. In Shift-JIS, the program's own set, either way.
const char* translated(const char* english);

// The system's text for errnum in the language of the messages: English
// whenever translated gives English, whatever LC_MESSAGES would give.
std::string system_reason(int errnum);

// Whether a codeset name is one that shows Japanese.
bool codeset_shows_japanese(const char* codeset);

#endif  // KANATUNE_TERMINAL_TERM_LOCALE_H_
