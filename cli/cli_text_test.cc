#include "cli/cli_text.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/term_locale.h"
#include "testing/screen_text.h"

namespace {

TEST(CliText, ShiftJisInEveryCharacterSet) {
  const std::string sjis = to_sjis("表示色 ｶﾅ\t①\n");
  EXPECT_EQ(locale_from_sjis(TermCharset::utf8, sjis), "表示色 ｶﾅ\t①\n");
  EXPECT_EQ(locale_from_sjis(TermCharset::shift_jis, sjis), sjis);
  // 表示色, a blank, half-width カナ after SS2, TAB, ① in the NEC row 13.
  EXPECT_EQ(locale_from_sjis(TermCharset::euc_jp, sjis),
            "\xC9\xBD\xBC\xA8\xBF\xA7 \x8E\xB6\x8E\xC5\t\xAD\xA1\n");
}

TEST(CliText, WhatIsNoTextBecomesAQuestionMark) {
  const struct {
    std::string sjis;
    const char* want;
  } cases[] = {
      {"\x1B[2J", "?[2J"},          // an escape sequence stays harmless
      {"a\rb\x7F" "c\x08", "a?b?c?"},
      {"\x81", "?"},                // a lead byte at the end
      {"\x81\x20", "? "},           // a lead byte before no trail byte
      {"\x80\xA0\xFD", "???"},      // bytes that start no character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(locale_from_sjis(TermCharset::utf8, c.sjis), c.want) << c.want;
    EXPECT_EQ(locale_from_sjis(TermCharset::shift_jis, c.sjis), c.want) << c.want;
  }
}

TEST(CliText, PathsInShiftJis) {
  std::string sjis;
  ASSERT_TRUE(sjis_from_locale(TermCharset::utf8, "/mnt/ディスク/表.DAT", &sjis));
  EXPECT_EQ(sjis, to_sjis("/mnt/ディスク/表.DAT"));  // 表 ends in 0x5C
  ASSERT_TRUE(sjis_from_locale(TermCharset::euc_jp, "\xC9\xBD.DAT", &sjis));
  EXPECT_EQ(sjis, to_sjis("表.DAT"));
  ASSERT_TRUE(sjis_from_locale(TermCharset::shift_jis, to_sjis("表.DAT"), &sjis));
  EXPECT_EQ(sjis, to_sjis("表.DAT"));
  // What Shift-JIS lacks, and what is no text of the set, cannot be named.
  EXPECT_FALSE(sjis_from_locale(TermCharset::utf8, "caf\xC3\xA9.DAT", &sjis));
  EXPECT_FALSE(sjis_from_locale(TermCharset::utf8, "\xFF.DAT", &sjis));
  EXPECT_FALSE(sjis_from_locale(TermCharset::utf8, "\xE8\xA1", &sjis));
  EXPECT_FALSE(sjis_from_locale(TermCharset::shift_jis, "\x95", &sjis));
}

TEST(CliText, PrintableKeepsTextAndHidesControls) {
  EXPECT_EQ(printable(TermCharset::utf8, "ディスク/a b.DAT"), "ディスク/a b.DAT");
  EXPECT_EQ(printable(TermCharset::utf8, "a\nb\x1B[0m\xC2\x9B" "c\xFF"), "a?b?[0m?c?");
  EXPECT_EQ(printable(TermCharset::euc_jp, "\xC9\xBD\x85"), "\xC9\xBD?");
}

TEST(CliText, WhichLocalesShowJapanese) {
  const struct {
    const char* codeset;
    bool japanese;
  } cases[] = {
      {"UTF-8", true},      {"utf8", true},     {"EUC-JP", true},     {"eucJP", true},
      {"SHIFT_JIS", true},  {"CP932", true},    {"ANSI_X3.4-1968", false},
      {"ISO-8859-1", false}, {"", false},       {nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codeset_shows_japanese(c.codeset), c.japanese) << (c.codeset ? c.codeset : "null");
  }
}

}  // namespace
