#include "text/sjis_codec.h"

#include <utility>

#include "text/sjis.h"

namespace {

struct Decoding {
  uint16_t code;
  uint16_t unicode;
};

constexpr Decoding kDecodeTable[] = {
#include "text/sjis_decode_table.inc"
};

// Every code straight to its code point: a text of many megabytes is
// converted a character at a time.
struct DirectTable {
  uint16_t unicode[0x10000] = {};
  DirectTable() {
    for (const Decoding& d : kDecodeTable) unicode[d.code] = d.unicode;
  }
};

const DirectTable& direct_table() {
  static const DirectTable table;
  return table;
}

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The code point of the UTF-8 character at the start of text and its
// length, or -1 for bytes that are no character: a stray or missing
// continuation byte, an overlong or surrogate form, beyond U+10FFFF.
int32_t next_utf8(std::string_view text, size_t* length) {
  const auto b = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = b(0);
  if (lead < 0x80) {
    *length = 1;
    return lead;
  }
  // Bytes in the character, and the least code point that needs as many.
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  size_t n;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
  } else {
    return -1;
  }
  uint32_t c = lead & (0x7Fu >> n);
  if (text.size() < n) return -1;
  for (size_t i = 1; i < n; ++i) {
    if (!is_continuation(b(i))) return -1;
    c = (c << 6) | (b(i) & 0x3Fu);
  }
  if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  *length = n;
  return static_cast<int32_t>(c);
}

}  // namespace

uint32_t sjis_to_unicode(uint16_t code) { return code < 0x80 ? code : direct_table().unicode[code]; }

const uint16_t* sjis_to_unicode_table() { return direct_table().unicode; }

uint32_t single_byte_to_unicode(uint8_t byte) {
  if (byte < 0x20 || byte == 0x7F) return 0;
  return sjis_to_unicode(byte);
}

int unicode_to_sjis(uint32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  if (code_point > 0xFFFF) return -1;
  return sjis_detail::lookup(code_point);
}

void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool sjis_to_utf8(std::string_view sjis, std::string* utf8) {
  std::string out;
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto b = static_cast<uint8_t>(sjis[i]);
    uint32_t c;
    if (b < 0x80) {
      c = b;
    } else if (is_lead_byte(b)) {
      if (i + 1 >= sjis.size()) return false;
      c = sjis_to_unicode(static_cast<uint16_t>((b << 8) | static_cast<uint8_t>(sjis[++i])));
      if (c == 0) return false;
    } else {
      c = sjis_to_unicode(b);
      if (c == 0) return false;
    }
    append_utf8(out, c);
  }
  *utf8 = std::move(out);
  return true;
}

bool utf8_to_sjis(std::string_view utf8, std::string* sjis) {
  std::string out;
  while (!utf8.empty()) {
    size_t length = 0;
    const int32_t c = next_utf8(utf8, &length);
    if (c < 0) return false;
    const int code = unicode_to_sjis(static_cast<uint32_t>(c));
    if (code < 0) return false;
    if (code > 0xFF) out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
    utf8.remove_prefix(length);
  }
  *sjis = std::move(out);
  return true;
}
