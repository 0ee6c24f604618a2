#include "cli/cli_text.h"

#include <cstdint>

#include "text/sjis_codec.h"

namespace {

bool is_control(uint32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Length of the character at the start of text, or 0 when it is none.
int char_at(TermCharset charset, std::string_view text, uint32_t* code_point) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int length = term_char_length(charset, bytes[0]);
  if (length == 0 || static_cast<size_t>(length) > text.size()) return 0;
  for (int i = 1; i < length; ++i) {
    if (!term_char_continues(charset, bytes[0], i, bytes[i])) return 0;
  }
  *code_point = term_decode(charset, bytes, length);
  return *code_point == 0 && bytes[0] != 0 ? 0 : length;
}

}  // namespace

std::string locale_from_sjis(TermCharset charset, std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  while (!sjis.empty()) {
    uint32_t c = 0;
    const int length = char_at(TermCharset::shift_jis, sjis, &c);
    if (length == 0) {
      out += '?';
      sjis.remove_prefix(1);
      continue;
    }
    if (c == '\t' || c == '\n') {
      out += static_cast<char>(c);
    } else if (is_control(c)) {
      out += '?';
    } else if (charset == TermCharset::shift_jis) {
      out.append(sjis.data(), static_cast<size_t>(length));  // the bytes as they are
    } else if (!term_encode(charset, c, out)) {
      out += '?';
    }
    sjis.remove_prefix(static_cast<size_t>(length));
  }
  return out;
}

bool sjis_from_locale(TermCharset charset, std::string_view text, std::string* sjis) {
  std::string out;
  while (!text.empty()) {
    uint32_t c = 0;
    const int length = char_at(charset, text, &c);
    if (length == 0 || c == 0) return false;
    if (charset == TermCharset::shift_jis) {
      out.append(text.data(), static_cast<size_t>(length));
    } else {
      const int code = unicode_to_sjis(c);
      if (code < 0) return false;
      if (code > 0xFF) out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
    }
    text.remove_prefix(static_cast<size_t>(length));
  }
  *sjis = out;
  return true;
}

std::string printable(TermCharset charset, std::string_view text) {
  std::string out;
  while (!text.empty()) {
    uint32_t c = 0;
    const int length = char_at(charset, text, &c);
    if (length == 0 || is_control(c)) {
      out += '?';
      text.remove_prefix(length == 0 ? 1 : static_cast<size_t>(length));
      continue;
    }
    out.append(text.data(), static_cast<size_t>(length));
    text.remove_prefix(static_cast<size_t>(length));
  }
  return out;
}
