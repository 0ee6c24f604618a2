// The command line's host on Windows: the locale as term_locale_start
// decides it; a write past a limit or into a pipe whose reader is gone
// fails there without any signal.
#include "cli/command_line.h"

#include <cstdio>

LocaleText locale_text() {
  const TermLocale locale = term_locale_start();
  if (!locale.warning.empty()) {
    std::fputs(locale.warning.c_str(), stderr);
    std::fflush(stderr);
  }
  return LocaleText{locale.charset};
}

void ignore_write_signals() {}
