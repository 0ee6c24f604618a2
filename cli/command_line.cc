#include "cli/command_line.h"

#include <langinfo.h>
#include <signal.h>

#include <clocale>
#include <cstdlib>
#include <string>

bool codeset_shows_japanese(const char* codeset) {
  TermCharset charset;
  if (!codeset || !term_charset_from_codeset(codeset, charset)) return false;
  if (charset != TermCharset::utf8) return true;
  std::string name;
  for (const char* p = codeset; *p; ++p) {
    const char c = *p;
    if (c >= 'a' && c <= 'z') name += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name += c;
  }
  return name == "UTF8";
}

namespace {

// A locale that is named but not installed leaves the C locale; its name
// still says what the user's terminal speaks: "ja_JP.eucJP" gives "eucJP".
std::string codeset_of_name() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    const std::string name = value;
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return {};
    return name.substr(dot + 1, name.find('@', dot) - dot - 1);
  }
  return {};
}

}  // namespace

LocaleText locale_text() {
  std::string codeset;
  if (std::setlocale(LC_CTYPE, "")) {
    codeset = nl_langinfo(CODESET);
  } else {
    codeset = codeset_of_name();
  }
  TermCharset charset = TermCharset::utf8;  // also for a set that cannot show Japanese
  term_charset_from_codeset(codeset.c_str(), charset);
  return LocaleText{charset, codeset_shows_japanese(codeset.c_str())};
}

void ignore_file_size_signal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}
