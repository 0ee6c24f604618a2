/*
 * Checks the character set functions table by table: names of sets, whole texts, assembly byte by
 * byte, and encoding and decoding of single characters. The expected bytes are written as hex
 * escapes, and the same characters, such as U+3042 and U+FF71, recur across the sets so that the
 * directions can be compared. The Shift-JIS and EUC-JP encoding rows need an iconv that knows one
 * of the names the converters try.
 */
#include "terminal/term_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TermCharset, FromLocaleCodeset) {
  const struct {
    const char* codeset;
    bool supported;
    TermCharset want;
  } table[] = {
      {"UTF-8", true, TermCharset::utf8},          {"utf8", true, TermCharset::utf8},
      {"EUC-JP", true, TermCharset::euc_jp},       {"eucJP", true, TermCharset::euc_jp},
      {"EUC-JP-MS", true, TermCharset::euc_jp},    {"SHIFT_JIS", true, TermCharset::shift_jis},
      {"SJIS", true, TermCharset::shift_jis},      {"CP932", true, TermCharset::shift_jis},
      {"WINDOWS-31J", true, TermCharset::shift_jis},
      // The C locale: taken as UTF-8.
      {"ANSI_X3.4-1968", true, TermCharset::utf8}, {"", true, TermCharset::utf8},
      {nullptr, true, TermCharset::utf8},
      // Sets that cannot show Japanese.
      {"ISO-8859-1", false, TermCharset::utf8},    {"KOI8-R", false, TermCharset::utf8},
      {"GB18030", false, TermCharset::utf8},       {"ISO-2022-JP", false, TermCharset::utf8},
  };
  for (const auto& t : table) {
    TermCharset got = TermCharset::utf8;
    EXPECT_EQ(term_charset_from_codeset(t.codeset, got), t.supported) << (t.codeset ? t.codeset : "null");
    // For a refused name only the return value counts; the want in those rows is a filler.
    if (t.supported) {
      EXPECT_EQ(got, t.want) << (t.codeset ? t.codeset : "null");
    }
  }
}

TEST(TermCharset, TextInTheTerminalsSet) {
  EXPECT_EQ(term_text(TermCharset::utf8, "aあ"), "a\xe3\x81\x82");
  // The × becomes 81 7E, whose second byte lies in the ASCII range but still belongs to the
  // character.
  EXPECT_EQ(term_text(TermCharset::shift_jis, "aあ×"), "a\x82\xa0\x81\x7e");
  EXPECT_EQ(term_text(TermCharset::euc_jp, "あ"), "\xa4\xa2");
  // Two different causes give the same mark: the set lacks the euro sign, and FF cannot start a
  // UTF-8 character.
  EXPECT_EQ(term_text(TermCharset::shift_jis, "€\xff"), "??");
}

// Characters come whole from any chunking of their bytes; a lead byte
// without its continuation is dropped and the byte after it starts afresh.
TEST(TermCharset, CharactersAssembledByteByByte) {
  // One result is expected for each byte fed. The row with E3 and 'a' ends in kTermCharBroken
  // because the 'a' is reported as not taken and is not fed again here.
  const struct {
    TermCharset charset;
    std::string bytes;
    std::vector<int> results;
  } table[] = {
      {TermCharset::utf8, "\xe3\x81\x82", {kTermCharMore, kTermCharMore, 0x82A0}},
      {TermCharset::utf8, "\xe2\x82\xac", {kTermCharMore, kTermCharMore, kTermCharLacking}},
      {TermCharset::utf8, "\xff", {kTermCharLacking}},
      {TermCharset::utf8, "\xe3" "a", {kTermCharMore, kTermCharBroken}},
      {TermCharset::euc_jp, "\xa4\xa2", {kTermCharMore, 0x82A0}},
      {TermCharset::euc_jp, "\x8e\xb1", {kTermCharMore, 0xB1}},
      {TermCharset::shift_jis, "\x83\x79", {kTermCharMore, 0x8379}},
      {TermCharset::shift_jis, "\xb1", {0xB1}},
      {TermCharset::shift_jis, "\xa0", {kTermCharLacking}},
  };
  for (const auto& t : table) {
    TermCharBuilder b;
    std::vector<int> got;
    for (char c : t.bytes) got.push_back(term_char_add(t.charset, b, static_cast<uint8_t>(c)));
    EXPECT_EQ(got, t.results) << testing::PrintToString(t.bytes);
    // Each row ends with a final result, never kTermCharMore, so the builder must be empty whether
    // the character was converted, lacking or broken.
    EXPECT_EQ(b.length, 0);
  }
}

// U+1F600 is beyond both Japanese sets, while the half-width U+FF71 takes one byte in Shift-JIS
// and two in EUC-JP.
TEST(TermCharset, Encode) {
  const struct {
    TermCharset charset;
    uint32_t code_point;
    std::string want;  // empty: the set lacks it
  } table[] = {
      {TermCharset::utf8, 'A', "A"},
      {TermCharset::utf8, 0x3042, "\xe3\x81\x82"},
      {TermCharset::utf8, 0x2500, "\xe2\x94\x80"},
      {TermCharset::shift_jis, 'A', "A"},
      {TermCharset::shift_jis, 0x3042, "\x82\xa0"},
      {TermCharset::shift_jis, 0x2500, "\x84\x9f"},
      {TermCharset::shift_jis, 0xFF71, "\xb1"},
      {TermCharset::shift_jis, 0x1F600, ""},
      {TermCharset::euc_jp, 0x3042, "\xa4\xa2"},
      {TermCharset::euc_jp, 0x2500, "\xa8\xa1"},
      {TermCharset::euc_jp, 0xFF71, "\x8e\xb1"},
      {TermCharset::euc_jp, 0x1F600, ""},
  };
  for (const auto& t : table) {
    // Starting with text already in place shows that bytes are appended, and that a failure leaves
    // the string untouched.
    std::string out = "x";
    const bool ok = term_encode(t.charset, t.code_point, out);
    EXPECT_EQ(ok, !t.want.empty()) << std::hex << t.code_point;
    EXPECT_EQ(out, "x" + t.want) << std::hex << t.code_point;
  }
}

TEST(TermCharset, DecodeOneCharacter) {
  // The zeros have different causes: E3 81 is one byte short of the three its lead asks for, C0
  // cannot start a character, and 7F is no trail byte in Shift-JIS.
  const struct {
    TermCharset charset;
    std::string bytes;
    uint32_t want;
  } table[] = {
      {TermCharset::utf8, "\xe3\x81\x82", 0x3042},
      {TermCharset::utf8, "\xf0\x9f\x98\x80", 0x1F600},
      {TermCharset::utf8, "\xe3\x81", 0},
      {TermCharset::utf8, "\xc0\xaf", 0},
      {TermCharset::euc_jp, "\xa4\xa2", 0x3042},
      {TermCharset::euc_jp, "\x8e\xb1", 0xFF71},
      {TermCharset::shift_jis, "\x82\xa0", 0x3042},
      {TermCharset::shift_jis, "\xb1", 0xFF71},
      {TermCharset::shift_jis, "\x82\x7f", 0},
  };
  for (const auto& t : table) {
    // The whole string is passed as one character, so its size has to equal the length its lead
    // byte calls for.
    EXPECT_EQ(term_decode(t.charset, reinterpret_cast<const uint8_t*>(t.bytes.data()),
                          static_cast<int>(t.bytes.size())),
              t.want)
        << testing::PrintToString(t.bytes);
  }
}

}  // namespace
