/*
 * Converts text between Shift-JIS and the terminal's character set one character at a time,
 * replacing what cannot be shown on output and refusing what cannot be converted on input. Output
 * to UTF-8 takes its own path that writes into a presized buffer, while other sets append
 * character by character. Both use the same Shift-JIS reader and report how many bytes they
 * consumed, so a caller can feed a long text in parts. The opposite direction and the display
 * filter share one validating reader for locale text.
 */
#include "cli/cli_text.h"

#include <cstdint>

#include "text/sjis.h"
#include "text/sjis_codec.h"

namespace {

// Takes code points, not bytes: the range 0x80..0x9F holds the C1 controls, whose values are
// ordinary lead bytes in Shift-JIS.
bool is_control(uint32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Length of the character at the start of text, or 0 when it is none.
int char_at(TermCharset charset, std::string_view text, uint32_t* code_point) {
  // text must not be empty, since its first byte is read before the size is checked; both callers
  // loop only while text remains.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int length = term_char_length(charset, bytes[0]);
  if (length == 0 || static_cast<size_t>(length) > text.size()) return 0;
  for (int i = 1; i < length; ++i) {
    if (!term_char_continues(charset, bytes[0], i, bytes[i])) return 0;
  }
  *code_point = term_decode(charset, bytes, length);
  // A decoded 0 counts as failure unless the byte itself is NUL, which passes with its length and
  // is left to the caller to refuse or mask.
  return *code_point == 0 && bytes[0] != 0 ? 0 : length;
}

// The code point of the Shift-JIS character at p, and its length: 0 for a
// byte that starts no character or a lead byte without a trail byte that
// makes one (the byte alone then stands for nothing), -1 for a lead byte
// at end.
int sjis_char_at(const uint16_t* table, const uint8_t* p, const uint8_t* end, uint32_t* code_point) {
  const uint8_t b = p[0];
  if (b < 0x80) {
    *code_point = b;
    return 1;
  }
  if (is_lead_byte(b)) {
    if (p + 1 == end) return -1;
    const uint8_t trail = p[1];
    // Returning 0 makes the caller skip the lead byte alone, so the next byte is read afresh: 0x81
    // 0x20 gives "?" and then a blank.
    if (trail < 0x40 || trail > 0xFC || trail == 0x7F) return 0;
    *code_point = table[(b << 8) | trail];
    return *code_point ? 2 : 0;
  }
  *code_point = b >= 0xA1 && b <= 0xDF ? table[b] : 0;
  return *code_point ? 1 : 0;
}

// UTF-8 written straight into the room: at most three bytes for each
// Shift-JIS byte (a half-width katakana).
size_t utf8_from_sjis(const uint8_t* p, const uint8_t* end, bool last, std::string& out) {
  const size_t before = out.size();
  // This room must cover the worst case, because the writes through o are unchecked. Table entries
  // are 16 bits wide, so a character needs three bytes at most; the final resize cuts off the
  // surplus.
  out.resize(before + static_cast<size_t>(end - p) * 3);
  char* o = out.data() + before;
  const uint8_t* const begin = p;
  const uint16_t* const table = sjis_to_unicode_table();
  while (p < end) {
    const uint8_t b = *p;
    if (b >= 0x20 && b < 0x7F) {
      *o++ = static_cast<char>(b);
      ++p;
      continue;
    }
    uint32_t c = 0;
    const int length = sjis_char_at(table, p, end, &c);
    // Stopping before p moves leaves the lead byte out of the returned count, so the caller can
    // pass it again in front of the next part.
    if (length < 0 && !last) break;
    if (length <= 0) {
      *o++ = '?';
      ++p;
      continue;
    }
    p += length;
    // TAB and LF must be tested before is_control, which would claim them too. As an example of
    // the three-byte form, U+FF76 becomes EF BD B6.
    if (c == '\t' || c == '\n') {
      *o++ = static_cast<char>(c);
    } else if (is_control(c)) {
      *o++ = '?';
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return static_cast<size_t>(p - begin);
}

}  // namespace

size_t locale_from_sjis_part(TermCharset charset, std::string_view sjis, bool last, std::string& out) {
  const auto* const begin = reinterpret_cast<const uint8_t*>(sjis.data());
  const auto* const end = begin + sjis.size();
  if (charset == TermCharset::utf8) return utf8_from_sjis(begin, end, last, out);
  const uint8_t* p = begin;
  const uint16_t* const table = sjis_to_unicode_table();
  while (p < end) {
    uint32_t c = 0;
    const int length = sjis_char_at(table, p, end, &c);
    if (length < 0 && !last) break;
    if (length <= 0) {
      out += '?';
      ++p;
      continue;
    }
    if (c == '\t' || c == '\n') {
      out += static_cast<char>(c);
    } else if (is_control(c)) {
      out += '?';
    } else if (charset == TermCharset::shift_jis) {
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(length));  // the bytes as they are
    } else if (!term_encode(charset, c, out)) {
      out += '?';
    }
    // p moves only now because the Shift-JIS branch copies the character from p.
    p += length;
  }
  return static_cast<size_t>(p - begin);
}

std::string locale_from_sjis(TermCharset charset, std::string_view sjis) {
  std::string out;
  // Room for two-byte characters that grow to three in UTF-8; only a starting size, as half-width
  // katakana can outgrow it.
  out.reserve(sjis.size() * 3 / 2);
  locale_from_sjis_part(charset, sjis, true, out);
  return out;
}

bool sjis_from_locale(TermCharset charset, std::string_view text, std::string* sjis) {
  std::string out;
  while (!text.empty()) {
    uint32_t c = 0;
    const int length = char_at(charset, text, &c);
    // NUL is refused as well, so an accepted path holds no zero byte.
    if (length == 0 || c == 0) return false;
    if (charset == TermCharset::shift_jis) {
      out.append(text.data(), static_cast<size_t>(length));
    } else {
      const int code = unicode_to_sjis(c);
      if (code < 0) return false;
      // Two-byte codes go out lead byte first: 0x955C becomes 95 5C. The caller's string is
      // assigned after the loop, so a failure leaves it unchanged.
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
      // A bad byte is skipped singly so that the loop advances and can pick up the next good
      // character; a control character of several bytes, such as C2 9B, yields one "?".
      text.remove_prefix(length == 0 ? 1 : static_cast<size_t>(length));
      continue;
    }
    out.append(text.data(), static_cast<size_t>(length));
    text.remove_prefix(static_cast<size_t>(length));
  }
  return out;
}
