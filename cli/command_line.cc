#include "cli/command_line.h"

#include <signal.h>

#include <cstdio>

LocaleText locale_text() {
  const TermLocale locale = term_locale_start();
  if (!locale.warning.empty()) {
    std::fputs(locale.warning.c_str(), stderr);
    std::fflush(stderr);
  }
  return LocaleText{locale.charset};
}

const int PIPE_CLOSED_STATUS = 128 + SIGPIPE;

void ignore_write_signals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
  sigaction(SIGPIPE, &ignore, nullptr);
}
