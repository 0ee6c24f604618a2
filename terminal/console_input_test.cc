/*
 * Feeds whole texts through console input one byte at a time and checks two results together: the
 * bytes delivered and the number of characters refused. Each row starts with a fresh ConsoleInput,
 * so no state carries over from one to the next.
 */
#include "terminal/console_input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Converted {
  std::string console;
  int refused = 0;
  bool operator==(const Converted&) const = default;
};

// gtest prints a failed row with this; PrintToString escapes bytes that would not be readable as
// they are.
std::ostream& operator<<(std::ostream& os, const Converted& c) {
  return os << testing::PrintToString(c.console) << " refused " << c.refused;
}

Converted convert(TermCharset charset, const std::string& text) {
  ConsoleInput in;
  in.charset = charset;
  Converted c;
  for (char b : text) console_input_feed(in, static_cast<uint8_t>(b), c.console, c.refused);
  // Settles a character still waiting for its bytes: "a\xe3" must end as "a" with one refusal.
  console_input_end(in, c.refused);
  return c;
}

// Redirected console input is text in the locale's set: converted to
// Shift-JIS, every kind of line end a RET.
TEST(ConsoleInput, TextToShiftJis) {
  // An LF is absorbed only directly after a CR, so CR LF is one RET and LF CR is two. The broken
  // UTF-8 literal is split because "\x81a" would be read as one longer hex escape.
  const struct {
    const char* name;
    TermCharset charset;
    std::string text;
    Converted want;
  } table[] = {
      {"ASCII", TermCharset::utf8, "abc", {"abc"}},
      {"UTF-8 path", TermCharset::utf8, "日本語/a.drv", {"\x93\xfa\x96\x7b\x8c\xea/a.drv"}},
      {"EUC-JP", TermCharset::euc_jp, "\xa4\xa2\x8e\xb1", {"\x82\xa0\xb1"}},
      {"Shift-JIS as it is", TermCharset::shift_jis, "\x83\x79\xb1", {"\x83\x79\xb1"}},
      {"LF", TermCharset::utf8, "a\nb\n", {"a\rb\r"}},
      {"CR", TermCharset::utf8, "a\rb\r", {"a\rb\r"}},
      {"CR LF", TermCharset::utf8, "a\r\nb\r\n", {"a\rb\r"}},
      {"LF CR", TermCharset::utf8, "a\n\rb", {"a\r\rb"}},
      {"empty lines", TermCharset::utf8, "\n\n", {"\r\r"}},
      {"CR, a character, LF", TermCharset::utf8, "\rあ\n", {"\r\x82\xa0\r"}},
      {"character Shift-JIS lacks", TermCharset::utf8, "a€b", {"ab", 1}},
      {"broken UTF-8", TermCharset::utf8, "\xe3\x81" "a", {"a", 1}},
      {"unfinished at the end", TermCharset::utf8, "a\xe3", {"a", 1}},
      {"control bytes pass", TermCharset::utf8, "\t\x1b", {"\t\x1b"}},
  };
  for (const auto& t : table) EXPECT_EQ(convert(t.charset, t.text), t.want) << t.name;
}

}  // namespace
