#include "text/sjis_codec.h"

#include <algorithm>
#include <utility>

#include "text/sjis.h"

namespace {

struct Decoding {
  uint16_t code;
  uint16_t unicode;
};

// The kept tables are read at compile time only; what the program carries
// is packed from them below, a third of their size.
constexpr Decoding kDecodeTable[] = {
#include "text/sjis_decode_table.inc"
};

// The trail bytes of a double-byte code, 0x40..0x7E and 0x80..0xFC, as 0..187.
constexpr int kTrails = 188;
constexpr int trail_slot(unsigned trail) {
  return trail < 0x7F ? static_cast<int>(trail) - 0x40 : static_cast<int>(trail) - 0x41;
}
constexpr unsigned trail_of(int slot) { return static_cast<unsigned>(slot < 63 ? slot + 0x40 : slot + 0x41); }

constexpr int count_leads() {
  int n = 0;
  unsigned last = 0;
  for (const Decoding& d : kDecodeTable) {
    if (d.code >= 0x100 && d.code >> 8 != last) {
      last = d.code >> 8;
      ++n;
    }
  }
  return n;
}
constexpr int kLeads = count_leads();
// A row of slots for each lead byte, then the single bytes from 0x80.
constexpr int kSlots = kLeads * kTrails + 0x80;

// Each code's code point, the high and the low bytes apart (they compress
// far better so), and whether the code is the one its code point is
// written as: where several codes read as one code point, iconv writes it
// as one of them only.
struct PackedDecoding {
  uint8_t lead[kLeads] = {};
  uint8_t high[kSlots] = {};
  uint8_t low[kSlots] = {};
  uint8_t written_as[(kSlots + 7) / 8] = {};
};

constexpr PackedDecoding pack() {
  PackedDecoding p;
  int row = -1;
  for (const Decoding& d : kDecodeTable) {
    int slot;
    if (d.code < 0x80) throw "an ASCII byte in the table";
    if (d.code < 0x100) {
      slot = kLeads * kTrails + (d.code - 0x80);
    } else {
      const unsigned trail = d.code & 0xFF;
      if (trail < 0x40 || trail == 0x7F || trail > 0xFC) throw "a trail byte no row has";
      if (row < 0 || p.lead[row] != d.code >> 8) p.lead[++row] = static_cast<uint8_t>(d.code >> 8);
      slot = row * kTrails + trail_slot(trail);
    }
    p.high[slot] = static_cast<uint8_t>(d.unicode >> 8);
    p.low[slot] = static_cast<uint8_t>(d.unicode & 0xFF);
    if (sjis_detail::lookup(d.unicode) == d.code)
      p.written_as[slot / 8] |= static_cast<uint8_t>(1u << (slot % 8));
  }
  return p;
}

constexpr PackedDecoding kPacked = pack();

constexpr uint16_t code_of_slot(int slot) {
  if (slot >= kLeads * kTrails) return static_cast<uint16_t>(0x80 + slot - kLeads * kTrails);
  return static_cast<uint16_t>((kPacked.lead[slot / kTrails] << 8) | trail_of(slot % kTrails));
}

constexpr uint16_t unicode_of_slot(int slot) {
  return static_cast<uint16_t>((kPacked.high[slot] << 8) | kPacked.low[slot]);
}

constexpr bool decodes_to(uint16_t code, uint16_t unicode) {
  int lo = 0, hi = static_cast<int>(sizeof kDecodeTable / sizeof kDecodeTable[0]) - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (kDecodeTable[mid].code == code) return kDecodeTable[mid].unicode == unicode;
    if (kDecodeTable[mid].code < code) lo = mid + 1;
    else hi = mid - 1;
  }
  return false;
}

// The code points iconv writes as a code that reads back as another (U+00A5
// as 0x5C, U+301C as the code of U+FF5E): few, kept as they are.
constexpr int count_one_way() {
  int n = 0;
  for (const sjis_detail::Mapping& m : sjis_detail::kTable) n += !decodes_to(m.sjis, m.unicode);
  return n;
}
constexpr int kOneWay = count_one_way();

struct OneWay {
  sjis_detail::Mapping mapping[kOneWay] = {};
};

constexpr OneWay one_way() {
  OneWay w;
  int n = 0;
  for (const sjis_detail::Mapping& m : sjis_detail::kTable) {
    if (!decodes_to(m.sjis, m.unicode)) w.mapping[n++] = m;
  }
  return w;
}

constexpr OneWay kOneWayTable = one_way();

constexpr int kEncodings = sizeof sjis_detail::kTable / sizeof sjis_detail::kTable[0];

constexpr int count_written_as() {
  int n = 0;
  for (const uint8_t bits : kPacked.written_as) {
    for (int i = 0; i < 8; ++i) n += (bits >> i) & 1;
  }
  return n;
}
static_assert(count_written_as() + kOneWay == kEncodings, "every code point is written as one code");

// Every code straight to its code point: a text of many megabytes is
// converted a character at a time.
struct DirectTable {
  uint16_t unicode[0x10000] = {};
  DirectTable() {
    for (int slot = 0; slot < kSlots; ++slot) unicode[code_of_slot(slot)] = unicode_of_slot(slot);
  }
};

const DirectTable& direct_table() {
  static const DirectTable table;
  return table;
}

// Code points to the codes iconv writes them as, by code point.
struct EncodeTable {
  sjis_detail::Mapping mapping[kEncodings] = {};
  int count = 0;
  EncodeTable() {
    for (int slot = 0; slot < kSlots; ++slot) {
      if (!(kPacked.written_as[slot / 8] & (1u << (slot % 8)))) continue;
      mapping[count++] = {unicode_of_slot(slot), code_of_slot(slot)};
    }
    for (const sjis_detail::Mapping& m : kOneWayTable.mapping) mapping[count++] = m;
    std::sort(mapping, mapping + count, [](const sjis_detail::Mapping& a, const sjis_detail::Mapping& b) {
      return a.unicode < b.unicode;
    });
  }

  int lookup(uint32_t code_point) const {
    const auto* end = mapping + count;
    const auto* it = std::lower_bound(
        mapping, end, code_point, [](const sjis_detail::Mapping& m, uint32_t u) { return m.unicode < u; });
    return it != end && it->unicode == code_point ? it->sjis : -1;
  }
};

const EncodeTable& encode_table() {
  static const EncodeTable table;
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
  return encode_table().lookup(code_point);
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
