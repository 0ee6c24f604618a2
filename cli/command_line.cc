#include "cli/command_line.h"

#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>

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

bool host_entry_exists(const char* name) {
  struct stat st;
  return stat(name, &st) == 0;
}

TermCharset charset_in_use() {
  TermCharset charset = TermCharset::utf8;
  term_charset_from_codeset(nl_langinfo(CODESET), charset);
  return charset;
}
