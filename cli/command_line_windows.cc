// The command line's host on Windows: the locale as term_locale_start
// decides it; a write past a limit or into a pipe whose reader is gone
// fails there without any signal.
#include "cli/command_line.h"

#include <string>

#include "dos/host_directory.h"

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

// As a shell shows a command that a closed pipe ended, the same on every build.
const int PIPE_CLOSED_STATUS = 141;

bool host_entry_exists(const char* name) { return host_entry_exists(std::string(name)); }

// The command line's arguments come as UTF-8 (app/main_windows.cc).
TermCharset charset_in_use() { return TermCharset::utf8; }
