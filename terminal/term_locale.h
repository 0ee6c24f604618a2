// The locale, decided once for both modes from what setlocale gives: a
// named locale that is not installed is the C locale (taken as UTF-8), with
// one warning, and not the character set its name would have.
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

// Sets the process's locale from the environment (LC_ALL, LC_*, LANG).
TermLocale term_locale_start();

// Whether a codeset name is one that shows Japanese.
bool codeset_shows_japanese(const char* codeset);

#endif  // KANATUNE_TERMINAL_TERM_LOCALE_H_
