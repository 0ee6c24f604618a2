// The locale on Windows: output is UTF-8 (the console machine and the
// console's text relay see to the console), and messages are Japanese
// where the user's UI language is, or where LC_ALL, LC_MESSAGES or LANG
// say so as on POSIX. Windows has no gettext: the catalogue made from
// po/ja.po is built into the program and read here.
#include "terminal/term_locale.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "text/sjis_codec.h"

extern const unsigned char kCatalogueJa[];
extern const size_t kCatalogueJa_size;

namespace {

bool translating = false;

uint32_t word_at(size_t at) {
  if (at + 4 > kCatalogueJa_size) return 0;
  const unsigned char* p = kCatalogueJa + at;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The translation of english in the catalogue (a .mo file, its originals
// sorted), in UTF-8; nullptr where it has none.
const char* catalogue_lookup(const char* english, size_t* length) {
  if (word_at(0) != 0x950412DEu) return nullptr;
  const uint32_t count = word_at(8);
  const uint32_t originals = word_at(12);
  const uint32_t translations = word_at(16);
  uint32_t low = 0, high = count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    const uint32_t at = word_at(originals + 8 * mid + 4);
    if (at >= kCatalogueJa_size) return nullptr;
    const int order = std::strcmp(english, reinterpret_cast<const char*>(kCatalogueJa + at));
    if (order == 0) {
      *length = word_at(translations + 8 * mid);
      const uint32_t text = word_at(translations + 8 * mid + 4);
      if (text + *length > kCatalogueJa_size || *length == 0) return nullptr;
      return reinterpret_cast<const char*>(kCatalogueJa + text);
    }
    if (order < 0) high = mid;
    else low = mid + 1;
  }
  return nullptr;
}

bool japanese_asked() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return std::strncmp(value, "ja", 2) == 0;
  }
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
}

}  // namespace

TermLocale term_locale_start() {
  TermLocale locale;
  locale.codeset = "UTF-8";
  locale.shows_japanese = true;
  locale.charset = TermCharset::utf8;
  translating = japanese_asked();
  return locale;
}

const char* translated(const char* english) {
  if (!translating) return english;
  static std::unordered_map<std::string, std::string> sjis;
  const auto it = sjis.find(english);
  if (it != sjis.end()) return it->second.c_str();
  size_t length = 0;
  const char* utf8 = catalogue_lookup(english, &length);
  std::string converted;
  if (!utf8 || !utf8_to_sjis(std::string_view(utf8, length), &converted)) return english;
  return sjis.emplace(english, std::move(converted)).first->second.c_str();
}

// Windows' C library knows no translations of its reasons: English alike.
std::string system_reason(int errnum) { return std::strerror(errnum); }
