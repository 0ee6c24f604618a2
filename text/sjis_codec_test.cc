#include "text/sjis_codec.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace {

// iconv's Windows-31J, the authority the tables were made from.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The output of a whole conversion, or false when it fails.
  bool convert(const std::string& in, std::string* out) {
    std::string buffer(in.size() * 4 + 8, '\0');
    char* ip = const_cast<char*>(in.data());
    char* op = buffer.data();
    size_t il = in.size(), ol = buffer.size();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
    buffer.resize(buffer.size() - ol);
    *out = buffer;
    return true;
  }

 private:
  iconv_t cd_;
};

std::string utf32(uint32_t c) {
  return {static_cast<char>(c), static_cast<char>(c >> 8), static_cast<char>(c >> 16),
          static_cast<char>(c >> 24)};
}

uint32_t from_utf32(const std::string& s) {
  if (s.size() != 4) return 0;
  uint32_t c = 0;
  for (int i = 3; i >= 0; --i) c = (c << 8) | static_cast<uint8_t>(s[static_cast<size_t>(i)]);
  return c;
}

// The code of iconv's bytes for one character; -1 for none, and also for
// no bytes at all: iconv drops the tag characters.
int code_of(const std::string& bytes) {
  const auto b = [&bytes](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  if (bytes.size() == 1) return b(0);
  return bytes.size() == 2 ? (b(0) << 8) | b(1) : -1;
}

TEST(SjisCodec, EveryCodePointAsIconvEncodesIt) {
  Iconv to_sjis("CP932", "UTF-32LE");
  ASSERT_TRUE(to_sjis.ok());
  // The whole BMP, then every 4096th code point beyond it.
  for (uint32_t c = 0; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 0x1000) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string bytes;
    const int want = to_sjis.convert(utf32(c), &bytes) ? code_of(bytes) : -1;
    ASSERT_EQ(unicode_to_sjis(c), want) << std::hex << c;
  }
}

TEST(SjisCodec, EveryCodeAsIconvDecodesIt) {
  Iconv from_sjis("UTF-32LE", "CP932");
  ASSERT_TRUE(from_sjis.ok());
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    if (code >= 0x100 && code < 0x8100) continue;
    std::string in;
    if (code >= 0x100) in += static_cast<char>(code >> 8);
    in += static_cast<char>(code & 0xFF);
    std::string out;
    const uint32_t want = from_sjis.convert(in, &out) ? from_utf32(out) : 0;
    ASSERT_EQ(sjis_to_unicode(static_cast<uint16_t>(code)), want) << std::hex << code;
  }
}

// The same against the tables iconv made, which the build holds to iconv:
// where iconv lacks the sets (under node) the codec is held to them.
TEST(SjisCodec, EveryCodeAndCodePointAsTheKeptTablesHaveThem) {
  struct Pair {
    uint16_t from, to;
  };
  static constexpr Pair kDecoded[] = {
#include "text/sjis_decode_table.inc"
  };
  static constexpr Pair kEncoded[] = {
#include "text/sjis_table.inc"
  };
  std::vector<uint32_t> decoded(0x10000, 0);
  std::vector<int> encoded(0x10000, -1);
  for (const Pair& p : kDecoded) decoded[p.from] = p.to;
  for (const Pair& p : kEncoded) encoded[p.from] = p.to;
  for (uint32_t c = 0; c < 0x80; ++c) decoded[c] = encoded[c] = static_cast<int>(c);
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    if (c >= 0x100 && c < 0x8100) continue;
    ASSERT_EQ(sjis_to_unicode(static_cast<uint16_t>(c)), decoded[c]) << std::hex << c;
  }
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ASSERT_EQ(unicode_to_sjis(c), encoded[c]) << std::hex << c;
  }
}

TEST(SjisCodec, UnicodeToShiftJis) {
  const struct {
    uint32_t code_point;
    int want;
  } table[] = {
      {'A', 'A'},       {0x3042, 0x82A0}, {0x6F22, 0x8ABF}, {0xFF71, 0xB1}, {0x2460, 0x8740},
      {0x301C, 0x8160}, {0xFF5E, 0x8160}, {0x1F600, -1},    {0x00E9, -1},   {0xD55C, -1},
  };
  for (const auto& t : table) {
    EXPECT_EQ(unicode_to_sjis(t.code_point), t.want) << std::hex << t.code_point;
  }
}

struct TextCase {
  std::string text;
  const char* what;
};

TEST(SjisCodec, WholeTextsAsIconvConvertsThem) {
  Iconv to_utf8("UTF-8", "CP932"), to_sjis("CP932", "UTF-8");
  ASSERT_TRUE(to_utf8.ok() && to_sjis.ok());
  const TextCase sjis_texts[] = {
      {"", "nothing"},
      {"PC98/NECAIK1.DRV", "ASCII"},
      {"\x95\x5c\x83\x5c\xb1\x41~\\", "trail bytes 0x5C, half-width katakana"},
      {"\x81\x60\x87\x40\xed\x40\xfa\x5c", "wave dash, NEC and IBM extensions"},
      {std::string("A\0B", 3), "a NUL"},
      {"\xf0\x40", "a user-defined character"},
      {"A\x82", "a lead byte at the end"},
      {"\x82\x20", "a lead byte before no trail byte"},
      {"\x86\xA3", "a line character: not Windows-31J"},
      {"\x80", "a single byte without a character"},
      {"\xa0", "a single byte without a character"},
      {"\xfd", "a single byte without a character"},
  };
  for (const TextCase& c : sjis_texts) {
    SCOPED_TRACE(c.what);
    std::string want, got = "unchanged";
    const bool ok = to_utf8.convert(c.text, &want);
    EXPECT_EQ(sjis_to_utf8(c.text, &got), ok);
    EXPECT_EQ(got, ok ? want : "unchanged");
  }
  const TextCase utf8_texts[] = {
      {"", "nothing"},
      {"表ソｱA~\\", "trail bytes 0x5C, half-width katakana"},
      {"～〜－∥￢①Ⅰ㈱", "several spellings of one code, NEC extensions"},
      {"¥‾", "look-alikes of ASCII characters"},
      {"é", "not in Windows-31J"},
      {"한", "not in Windows-31J"},
      {"😀", "not in Windows-31J"},
      {"\xc1\x81", "an overlong form"},
      {"\xc0\x80", "an overlong form"},
      {"\xe0\x81\x81", "an overlong form"},
      {"\xed\xa0\x80", "a surrogate"},
      {"\xe3\x81", "cut short"},
      {"\x81", "a stray continuation byte"},
      {"\xf8\x88\x80\x80\x80", "a five-byte form"},
      {std::string("a\0b", 3), "a NUL"},
  };
  for (const TextCase& c : utf8_texts) {
    SCOPED_TRACE(c.what);
    std::string want, got = "unchanged";
    const bool ok = to_sjis.convert(c.text, &want);
    EXPECT_EQ(utf8_to_sjis(c.text, &got), ok);
    EXPECT_EQ(got, ok ? want : "unchanged");
  }
}

TEST(SjisCodec, SingleBytesAScreenShows) {
  EXPECT_EQ(single_byte_to_unicode('A'), 'A');
  EXPECT_EQ(single_byte_to_unicode(' '), ' ');
  EXPECT_EQ(single_byte_to_unicode(0xB1), 0xFF71u);
  for (uint8_t b : {0x00, 0x1B, 0x7F, 0x80, 0xA0, 0x82, 0xFD})
    EXPECT_EQ(single_byte_to_unicode(b), 0u) << int{b};
}

}  // namespace
