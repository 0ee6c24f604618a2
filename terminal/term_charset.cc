#include "terminal/term_charset.h"

#include <cstring>
#include <unordered_map>

#include "text/sjis.h"
#include "text/sjis_codec.h"
#include "terminal/term_iconv.h"
#include "terminal/term_locale.h"

namespace {

struct Encoder {
  TermCharset charset;
  std::unordered_map<uint32_t, std::string> cache;
};

Encoder& encoder(TermCharset charset) {
  static Encoder sjis{TermCharset::shift_jis, {}};
  static Encoder euc{TermCharset::euc_jp, {}};
  return charset == TermCharset::euc_jp ? euc : sjis;
}

}  // namespace

bool term_charset_from_codeset(const char* codeset, TermCharset& charset) {
  // Compare letters and digits only: "EUC-JP", "eucJP", "euc_jp" are one.
  std::string name;
  for (const char* p = codeset ? codeset : ""; *p; ++p) {
    const char c = *p;
    if (c >= 'a' && c <= 'z') name += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name += c;
  }
  if (name == "UTF8" || name.empty() || name == "ANSIX341968" || name == "ASCII" ||
      name == "USASCII" || name == "646") {
    charset = TermCharset::utf8;
    return true;
  }
  if (name == "EUCJP" || name == "EUCJPMS" || name == "EUCJPWIN" || name == "EUCJPOPEN" ||
      name == "UJIS") {
    charset = TermCharset::euc_jp;
    return true;
  }
  if (name == "SHIFTJIS" || name == "SJIS" || name == "CP932" || name == "WINDOWS31J" ||
      name == "MSKANJI") {
    charset = TermCharset::shift_jis;
    return true;
  }
  return false;
}

std::string term_text(TermCharset charset, const char* utf8) {
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(utf8);
  while (*p) {
    const int length = term_char_length(TermCharset::utf8, *p);
    int n = 1;
    while (n < length && p[n] && term_char_continues(TermCharset::utf8, *p, n, p[n])) ++n;
    const uint32_t c = n == length ? term_decode(TermCharset::utf8, p, n) : 0;
    if (c == 0 || !term_encode(charset, c, out)) out += '?';
    p += n;
  }
  return out;
}

bool term_encode(TermCharset charset, uint32_t code_point, std::string& out) {
  if (charset == TermCharset::utf8 || code_point < 0x80) {
    if (code_point == 0 || code_point > 0x10FFFF) return false;
    append_utf8(out, code_point);
    return true;
  }
  Encoder& e = encoder(charset);
  auto it = e.cache.find(code_point);
  if (it == e.cache.end()) it = e.cache.emplace(code_point, term_iconv_from_unicode(e.charset, code_point)).first;
  if (it->second.empty()) return false;
  out += it->second;
  return true;
}

int term_char_length(TermCharset charset, uint8_t lead) {
  if (lead < 0x80) return 1;
  switch (charset) {
    case TermCharset::utf8:
      if (lead >= 0xC2 && lead <= 0xDF) return 2;
      if (lead >= 0xE0 && lead <= 0xEF) return 3;
      if (lead >= 0xF0 && lead <= 0xF4) return 4;
      return 0;
    case TermCharset::euc_jp:
      if (lead == 0x8E) return 2;
      if (lead == 0x8F) return 3;
      if (lead >= 0xA1 && lead <= 0xFE) return 2;
      return 0;
    case TermCharset::shift_jis:
      if (lead >= 0xA1 && lead <= 0xDF) return 1;
      if (is_lead_byte(lead)) return 2;
      return 0;
  }
  return 0;
}

bool term_char_continues(TermCharset charset, uint8_t lead, int index, uint8_t byte) {
  switch (charset) {
    case TermCharset::utf8:
      if (byte < 0x80 || byte > 0xBF) return false;
      if (index == 1) {
        // Overlong and surrogate forms end the character here.
        if (lead == 0xE0 && byte < 0xA0) return false;
        if (lead == 0xED && byte > 0x9F) return false;
        if (lead == 0xF0 && byte < 0x90) return false;
        if (lead == 0xF4 && byte > 0x8F) return false;
      }
      return true;
    case TermCharset::euc_jp:
      if (lead == 0x8E) return byte >= 0xA1 && byte <= 0xDF;
      return byte >= 0xA1 && byte <= 0xFE;
    case TermCharset::shift_jis:
      return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
  }
  return false;
}

uint32_t term_decode(TermCharset charset, const uint8_t* bytes, int length) {
  if (length <= 0 || term_char_length(charset, bytes[0]) != length) return 0;
  for (int i = 1; i < length; ++i) {
    if (!term_char_continues(charset, bytes[0], i, bytes[i])) return 0;
  }
  if (length == 1) {
    if (bytes[0] < 0x80) return bytes[0];
    return single_byte_to_unicode(bytes[0]);  // half-width katakana of Shift-JIS
  }
  switch (charset) {
    case TermCharset::utf8: {
      static const uint8_t kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
      uint32_t c = bytes[0] & kLeadMask[length];
      for (int i = 1; i < length; ++i) c = (c << 6) | (bytes[i] & 0x3F);
      return c;
    }
    case TermCharset::euc_jp: {
      return term_iconv_euc_to_unicode(bytes, length);
    }
    case TermCharset::shift_jis:
      // The table that iconv's CP932 made.
      return sjis_to_unicode(static_cast<uint16_t>((bytes[0] << 8) | bytes[1]));
  }
  return 0;
}

int term_char_add(TermCharset charset, TermCharBuilder& b, uint8_t byte) {
  if (b.length == 0) {
    const int n = term_char_length(charset, byte);
    if (n == 0 || byte < 0x80) return kTermCharLacking;
    b.bytes[0] = byte;
    b.length = 1;
  } else if (term_char_continues(charset, b.bytes[0], b.length, byte)) {
    b.bytes[b.length++] = byte;
  } else {
    b.length = 0;
    return kTermCharBroken;
  }
  if (b.length < term_char_length(charset, b.bytes[0])) return kTermCharMore;
  const uint32_t c = term_decode(charset, b.bytes, b.length);
  b.length = 0;
  if (c == 0) return kTermCharLacking;
  const int sjis = unicode_to_sjis(c);
  return sjis < 0 ? kTermCharLacking : sjis;
}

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
