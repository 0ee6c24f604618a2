#include "terminal/term_locale.h"

#include <langinfo.h>
#include <libintl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/sjis_codec.h"

namespace {

constexpr char kDomain[] = "kanatune";
bool translating = false;

std::string program_directory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Where the catalogue is, so that an installation under any prefix finds
// its own.
std::string catalogue_directory() {
  const std::string dir = program_directory();
  if (dir.empty()) return {};
  for (const std::string& candidate : {dir + "/../share/locale", dir + "/locale"}) {
    struct stat st;
    if (stat((candidate + "/ja/LC_MESSAGES/" + kDomain + ".mo").c_str(), &st) == 0) return candidate;
  }
  return {};
}

// Whether the system has the locale, tried on a category the program does
// not use and leaves C (a failed newlocale keeps memory).
bool installed(const char* name) {
  const bool found = std::setlocale(LC_MONETARY, name) != nullptr;
  std::setlocale(LC_MONETARY, "C");
  return found;
}

// The setting that names a locale this system lacks, as the C library
// takes them: LC_ALL before each category's own, LANG last.
std::string missing_locale() {
  const char* all = std::getenv("LC_ALL");
  if (all && *all) return all;
  for (const char* variable : {"LC_CTYPE", "LC_MESSAGES", "LC_COLLATE", "LC_NUMERIC", "LC_TIME",
                               "LC_MONETARY", "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE",
                               "LC_MEASUREMENT", "LC_IDENTIFICATION", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    if (!installed(value)) return value;
  }
  return "?";
}

// A name from the environment as it may be shown: no control character.
std::string printable_name(const std::string& name) {
  std::string out;
  for (const char c : name) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  return out;
}

}  // namespace

TermLocale term_locale_start() {
  TermLocale locale;
  bool whole = true, ctype = true;
  if (!std::setlocale(LC_ALL, "")) {
    // One category that names a locale this system lacks fails them all:
    // the two the program uses are set each on its own, and kept where
    // they load (else they stay C).
    whole = false;
    std::setlocale(LC_ALL, "C");
    ctype = std::setlocale(LC_CTYPE, "") != nullptr;
    std::setlocale(LC_MESSAGES, "");
  }
  locale.codeset = nl_langinfo(CODESET);
  locale.shows_japanese = codeset_shows_japanese(locale.codeset.c_str());
  locale.charset = TermCharset::utf8;
  term_charset_from_codeset(locale.codeset.c_str(), locale.charset);
  const std::string catalogue = catalogue_directory();
  translating = locale.shows_japanese && !catalogue.empty();
  if (translating) {
    bindtextdomain(kDomain, catalogue.c_str());
    // The program's texts are Shift-JIS; the output converts them.
    bind_textdomain_codeset(kDomain, "CP932");
  }
  if (!whole) {
    char text[512];
    std::snprintf(text, sizeof text,
                  ctype ? translated("the locale %s is not installed; the other locale settings are used")
                        : translated("the locale %s is not installed; the C locale (UTF-8) is used"),
                  printable_name(missing_locale()).c_str());
    std::string utf8;
    if (!sjis_to_utf8(text, &utf8)) utf8 = text;
    locale.warning = "kanatune: " + term_text(locale.charset, utf8.c_str()) + "\n";
  }
  return locale;
}

const char* translated(const char* english) { return translating ? dgettext(kDomain, english) : english; }

std::string system_reason(int errnum) {
  static const char kProbe[] = "reading failed";
  if (translated(kProbe) == kProbe) {
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c != static_cast<locale_t>(nullptr)) {
      std::string reason = strerror_l(errnum, c);
      freelocale(c);
      return reason;
    }
  }
  return std::strerror(errnum);
}
