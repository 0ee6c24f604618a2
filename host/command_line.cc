/*
 * Picks the terminal character set from the user's locale, judges whether it shows Japanese, and
 * has an oversized write fail with an error instead of ending the process by SIGXFSZ.
 */
#include "host/command_line.h"

#include <langinfo.h>
#include <signal.h>

#include <clocale>
#include <string>

bool codeset_shows_japanese(const char* codeset) {
  if (!codeset) return false;
  if (term_charset_from_codeset(codeset) != TermCharset::utf8) return true;
  // A utf8 result still needs the name to agree: "utf-8" folds to UTF8.
  std::string name;
  for (const char* p = codeset; *p; ++p) {
    const char c = *p;
    if (c >= 'a' && c <= 'z') name += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name += c;
  }
  return name == "UTF8";
}

LocaleText locale_text() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return LocaleText{term_charset_from_codeset(codeset), codeset_shows_japanese(codeset)};
}

void ignore_file_size_signal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}
