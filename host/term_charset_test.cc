/*
 * Checks the terminal character set conversions with three tables: locale codeset name to set,
 * code point to bytes, and bytes back to code point. Each direction reports failure in its own
 * way: UTF-8 for a name, false with the output left as it was for encoding, and 0 for decoding.
 */
#include "host/term_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TermCharset, FromLocaleCodeset) {
  const struct {
    const char* codeset;
    TermCharset want;
  } table[] = {
      {"UTF-8", TermCharset::utf8},          {"utf8", TermCharset::utf8},
      {"EUC-JP", TermCharset::euc_jp},       {"eucJP", TermCharset::euc_jp},
      {"EUC-JP-MS", TermCharset::euc_jp},    {"SHIFT_JIS", TermCharset::shift_jis},
      {"SJIS", TermCharset::shift_jis},      {"CP932", TermCharset::shift_jis},
      {"WINDOWS-31J", TermCharset::shift_jis},
      // Locales that name none of them: UTF-8.
      {"ANSI_X3.4-1968", TermCharset::utf8}, {"ISO-8859-1", TermCharset::utf8},
      {"", TermCharset::utf8},               {nullptr, TermCharset::utf8},
  };
  for (const auto& t : table) {
    // The null row has no text to print, so the message names it instead.
    EXPECT_EQ(term_charset_from_codeset(t.codeset), t.want) << (t.codeset ? t.codeset : "null");
  }
}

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
    // Starting with text in the string catches an encoder that overwrites instead of appending, or
    // that leaves bytes behind when it fails.
    std::string out = "x";
    const bool ok = term_encode(t.charset, t.code_point, out);
    EXPECT_EQ(ok, !t.want.empty()) << std::hex << t.code_point;
    // U+3042 in Shift-JIS must give x, 82, A0; U+1F600 must leave just the x.
    EXPECT_EQ(out, "x" + t.want) << std::hex << t.code_point;
  }
}

TEST(TermCharset, DecodeOneCharacter) {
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
    // The length comes from the string, so a row can be cut short: E3 81 is the first row's
    // character without its last byte and must give 0.
    EXPECT_EQ(term_decode(t.charset, reinterpret_cast<const uint8_t*>(t.bytes.data()),
                          static_cast<int>(t.bytes.size())),
              t.want)
        << testing::PrintToString(t.bytes);
  }
}

}  // namespace
