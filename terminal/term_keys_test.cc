/*
 * Feeds byte strings to the key decoder one byte at a time and compares the keys it appends with
 * the expected ones. The table of cases goes through parse(), which starts a new parser, ends the
 * input with a timeout and turns each TermKey into an Entry that can be compared and printed. The
 * later tests drive a TermKeyParser directly, because they look at what parse() hides: the wait it
 * asks for, the replies it stores and its condition after garbage. A parser keeps an unfinished
 * sequence between calls, so separate inputs need separate parsers or a timeout between them.
 */
#include "terminal/term_keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A TermKey in a form that compares by value. The console bytes become a string of just the
// delivered length, so what lies in the unused part of TermKey::console cannot make two equal keys
// differ.
struct Entry {
  uint8_t scan;
  uint8_t code;
  std::string console;  // what console input delivers for it
  // Defaulted so that the entries for accepted keys can leave it out.
  bool refused = false;
  bool operator==(const Entry&) const = default;
};

// gtest prints an Entry with this when a comparison fails. The int casts are needed because a
// uint8_t would go out as a character, and PrintToString escapes control bytes such as the ESC in
// kEsc.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{scan 0x" << std::hex << int(e.scan) << ", code 0x" << int(e.code) << std::dec
            << ", console " << testing::PrintToString(e.console) << (e.refused ? ", refused" : "")
            << "}";
}

// Feeds the bytes, then lets the decoder time out as the machine does when
// nothing more comes.
std::vector<Entry> parse(const std::string& bytes, TermCharset charset = TermCharset::utf8,
                         bool kitty = false) {
  TermKeyParser p;
  p.charset = charset;
  // Changes what the same bytes mean: "\x1b" is expected to give kEsc without it and no key with
  // it, and "\x1bx" gives ESC and x without it but x alone with it.
  p.kitty = kitty;
  std::vector<TermKey> keys;
  for (char c : bytes) term_keys_feed(p, static_cast<uint8_t>(c), keys);
  // Runs after complete input too, where it must add nothing: "a" still gives one key. For "\x1b["
  // it is what yields ESC and [, and for "\x1b[12;" it drops the rest.
  term_keys_timeout(p, keys);
  std::vector<Entry> out;
  for (const TermKey& k : keys) {
    // The length is passed because console has no terminator; a length of 0 gives the empty string
    // expected of keys such as Home.
    out.push_back(Entry{k.key.scan, k.key.code,
                        std::string(reinterpret_cast<const char*>(k.console), k.console_length),
                        k.refused});
  }
  return out;
}

const Entry kEsc{0x00, 0x1B, "\x1b"};
const Entry kRet{0x1C, 0x0D, "\r"};
const Entry kTab{0x0F, 0x09, "\t"};
const Entry kBs{0x0E, 0x08, "\b"};
// The arrows have code 0 yet deliver a control byte to console input. kLeft delivers the same \b
// as kBs, and kDown the same \n as kCtrlJ, so scan and code are what tell them apart.
const Entry kUp{0x3A, 0, "\x0b"};
const Entry kLeft{0x3B, 0, "\b"};
const Entry kRight{0x3C, 0, "\x0c"};
const Entry kDown{0x3D, 0, "\n"};
const Entry kHome{0x3E, 0, ""};
// Expected for the terminal's End key, in its CSI, SS3 and tilde forms.
const Entry kHelp{0x3F, 0, ""};
// The names run against the terminal's: PageDown (CSI 6~) is expected as kRollUp, and PageUp (CSI
// 5~) as kRollDown.
const Entry kRollUp{0x36, 0, ""};
const Entry kRollDown{0x37, 0, ""};
const Entry kIns{0x38, 0, ""};
// Comes from the sequence CSI 3~. The plain byte 0x7F is expected as kBs instead, although this
// key's code is 0x7F.
const Entry kDel{0x39, 0x7F, "\x7f"};
const Entry kCtrlJ{0x23, 0x0A, "\n"};
// A character Shift-JIS lacks, or bytes that are none: one key without a
// code, refused by console input.
const Entry kRefused{0x7F, 0, "", true};
// Holds for n from 1 to 10: F1 is 0x62 and F10 is 0x62 + 10 - 1 = 0x6B. F11 and F12 lie outside
// this run, at 0x52 and 0x53, so the table spells them out.
Entry fkey(int n) { return Entry{static_cast<uint8_t>(0x62 + n - 1), 0, ""}; }
// The scan code names the key and not the character: '1' and '!' are both 0x01, 'a' and 'A' both
// 0x1D.
Entry chr(uint8_t scan, char c) { return Entry{scan, static_cast<uint8_t>(c), std::string(1, c)}; }
// The scan is that of the key held with CTRL, so CTRL+A has the 0x1D of 'a' with code 0x01, and
// console input delivers that code as its one byte.
Entry ctrl(uint8_t scan, int code) {
  return Entry{scan, static_cast<uint8_t>(code), std::string(1, static_cast<char>(code))};
}
// A typed character that no key of its own gives: one key, its Shift-JIS
// bytes for console input.
Entry typed(const std::string& sjis) {
  // A single byte is also the code: "\xb1" gives 0xB1, the cast undoing the sign where char is
  // signed. A double-byte character such as "\x82\xa0" has no one-byte code and gets 0.
  return Entry{0x7F, static_cast<uint8_t>(sjis.size() == 1 ? sjis[0] : 0), sjis};
}

// One row of the table. Charset and kitty come last with defaults, so a row for a plain UTF-8
// terminal gives three values.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<Entry> want;
  TermCharset charset = TermCharset::utf8;
  bool kitty = false;
};

// The number of refusals is part of what a row expects. A character cut off after a good start, E3
// 81, is one refused key; the overlong C0 AF is two and the surrogate ED A0 80 three. In each case
// the 'a' that follows must still arrive.
const std::vector<Case>& cases() {
  // When adding rows, split a literal where a hex digit follows a \x escape: in "\x82" "a" the a
  // would otherwise be read as part of the escape. A NUL byte needs std::string(1, '\0'), since a
  // plain literal ends there. Characters written as themselves count on the compiler storing
  // literals as UTF-8.
  static const std::vector<Case> all = {
      {"letter", "a", {chr(0x1D, 'a')}},
      {"capital", "Z", {chr(0x29, 'Z')}},
      {"digit", "1", {chr(0x01, '1')}},
      {"shifted digit", "!", {chr(0x01, '!')}},
      {"space", " ", {chr(0x34, ' ')}},
      {"punctuation", "@[/", {chr(0x1A, '@'), chr(0x1B, '['), chr(0x32, '/')}},
      {"CR", "\r", {kRet}},
      {"LF is CTRL+J", "\n", {kCtrlJ}},
      {"CR then LF", "\r\n", {kRet, kCtrlJ}},
      {"two CRs", "\r\r", {kRet, kRet}},
      {"LF then CR", "\n\r", {kCtrlJ, kRet}},
      {"xterm's CTRL+J", "\x1b[27;5;106~", {kCtrlJ}},
      {"kitty's CTRL+J", "\x1b[106;5u", {kCtrlJ}},
      {"TAB", "\t", {kTab}},
      {"DEL byte is BS", "\x7f", {kBs}},
      {"BS byte", "\x08", {kBs}},
      {"CTRL+A", "\x01", {ctrl(0x1D, 0x01)}},
      {"CTRL+C", "\x03", {ctrl(0x2B, 0x03)}},
      {"CTRL+Z", "\x1a", {ctrl(0x29, 0x1A)}},
      {"CTRL+S", "\x13", {ctrl(0x1E, 0x13)}},
      {"CTRL+Q", "\x11", {ctrl(0x10, 0x11)}},
      {"CTRL+backslash", "\x1c", {ctrl(0x0D, 0x1C)}},
      {"CTRL+@ gives nothing", std::string(1, '\0'), {}},
      {"lone ESC", "\x1b", {kEsc}},
      {"two ESCs", "\x1b\x1b", {kEsc, kEsc}},
      {"ESC then a letter", "\x1bx", {kEsc, chr(0x2A, 'x')}},
      {"ESC then RET", "\x1b\r", {kEsc, kRet}},
      {"ESC [ alone", "\x1b[", {kEsc, chr(0x1B, '[')}},
      {"ESC O alone", "\x1bO", {kEsc, chr(0x18, 'O')}},
      {"ESC before a sequence", "\x1b\x1b[A", {kEsc, kUp}},
      {"CSI up", "\x1b[A", {kUp}},
      {"CSI down", "\x1b[B", {kDown}},
      {"CSI right", "\x1b[C", {kRight}},
      {"CSI left", "\x1b[D", {kLeft}},
      {"SS3 up", "\x1bOA", {kUp}},
      {"SS3 down", "\x1bOB", {kDown}},
      {"SS3 right", "\x1bOC", {kRight}},
      {"SS3 left", "\x1bOD", {kLeft}},
      {"CTRL+up", "\x1b[1;5A", {kUp}},
      {"SS3 with modifier", "\x1bO2D", {kLeft}},
      {"sequence then key", "\x1b[Aq", {kUp, chr(0x10, 'q')}},
      {"arrows in a row", "\x1b[B\x1b[B\x1bOA", {kDown, kDown, kUp}},
      {"Home CSI H", "\x1b[H", {kHome}},
      {"Home SS3 H", "\x1bOH", {kHome}},
      {"Home 1~", "\x1b[1~", {kHome}},
      {"Home 7~", "\x1b[7~", {kHome}},
      {"End CSI F", "\x1b[F", {kHelp}},
      {"End SS3 F", "\x1bOF", {kHelp}},
      {"End 4~", "\x1b[4~", {kHelp}},
      {"End 8~", "\x1b[8~", {kHelp}},
      {"Insert", "\x1b[2~", {kIns}},
      {"Delete", "\x1b[3~", {kDel}},
      {"shift+Delete", "\x1b[3;2~", {kDel}},
      {"PageUp", "\x1b[5~", {kRollDown}},
      {"PageDown", "\x1b[6~", {kRollUp}},
      {"F1 SS3", "\x1bOP", {fkey(1)}},
      {"F2 SS3", "\x1bOQ", {fkey(2)}},
      {"F3 SS3", "\x1bOR", {fkey(3)}},
      {"F4 SS3", "\x1bOS", {fkey(4)}},
      {"F1 11~", "\x1b[11~", {fkey(1)}},
      {"F2 12~", "\x1b[12~", {fkey(2)}},
      {"F3 13~", "\x1b[13~", {fkey(3)}},
      {"F4 14~", "\x1b[14~", {fkey(4)}},
      {"F5 15~", "\x1b[15~", {fkey(5)}},
      {"F6 17~", "\x1b[17~", {fkey(6)}},
      {"F7 18~", "\x1b[18~", {fkey(7)}},
      {"F8 19~", "\x1b[19~", {fkey(8)}},
      {"F9 20~", "\x1b[20~", {fkey(9)}},
      {"F10 21~", "\x1b[21~", {fkey(10)}},
      {"F1 Linux console", "\x1b[[A", {fkey(1)}},
      {"F5 Linux console", "\x1b[[E", {fkey(5)}},
      {"F1 CSI P", "\x1b[P", {fkey(1)}},
      {"shift+F1 xterm", "\x1b[1;2P", {fkey(1)}},
      {"shift+F3 xterm", "\x1b[1;2R", {fkey(3)}},
      {"F11 is vf1", "\x1b[23~", {Entry{0x52, 0, ""}}},
      {"F12 is vf2", "\x1b[24~", {Entry{0x53, 0, ""}}},
      {"F13 gives nothing", "\x1b[25~", {}},
      {"shift+TAB", "\x1b[Z", {kTab}},
      {"keypad ENTER", "\x1bOM", {kRet}},
      {"keypad digit", "\x1bOq", {chr(0x01, '1')}},
      {"modifyOtherKeys CTRL+a", "\x1b[27;5;97~", {ctrl(0x1D, 0x01)}},
      {"CSI u CTRL+a", "\x1b[97;5u", {ctrl(0x1D, 0x01)}},
      {"CSI u ESC", "\x1b[27u", {kEsc}},
      {"CSI u letter", "\x1b[104u", {chr(0x22, 'h')}},
      {"stray cursor report", "\x1b[5;10R", {}},
      {"device attributes reply", "\x1b[?1;2c", {}},
      {"SGR mouse report", "\x1b[<0;10;5M", {}},
      {"focus report", "\x1b[I", {}},
      {"OSC reply with BEL", "\x1b]11;rgb:0000/0000/0000\x07z", {chr(0x29, 'z')}},
      {"OSC reply with ST", "\x1b]11;rgb:0000/0000/0000\x1b\\z", {chr(0x29, 'z')}},
      {"DCS reply", "\x1bP1$r0m\x1b\\z", {chr(0x29, 'z')}},
      {"bracketed paste", "\x1b[200~ab\x1b[201~", {chr(0x1D, 'a'), chr(0x2D, 'b')}},
      {"sequence broken by RET", "\x1b[1\r", {kRet}},
      {"sequence broken by ESC", "\x1b[1\x1b[B", {kDown}},
      {"overlong sequence", "\x1b[" + std::string(100, '1') + "Ab", {chr(0x2D, 'b')}},
      {"unfinished sequence", "\x1b[12;", {}},
      {"keypad ENTER, kitty", "\x1b[57414u", {kRet}},
      {"shift+ENTER, kitty", "\x1b[13;2u", {kRet}},
      {"keypad digit, kitty", "\x1b[57400u", {chr(0x01, '1')}},
      {"F3, kitty", "\x1b[13~", {fkey(3)}},
      {"CTRL+C, kitty", "\x1b[99;5u", {ctrl(0x2B, 0x03)}},
      {"shift+a, CSI u", "\x1b[97;2u", {chr(0x1D, 'A')}},
      {"kitty flags reply", "\x1b[?1u", {}},
      {"cursor shape reply", "\x1bP1$r2 q\x1b\\z", {chr(0x29, 'z')}},
      {"ESC key, kitty", "\x1b[27u", {kEsc}, TermCharset::utf8, true},
      {"arrow key, kitty", "\x1b[A", {kUp}, TermCharset::utf8, true},
      {"lone ESC byte, kitty: no key", "\x1b", {}, TermCharset::utf8, true},
      {"ESC [ cut off, kitty: no key", "\x1b[", {}, TermCharset::utf8, true},
      {"ESC before a letter, kitty", "\x1bx", {chr(0x2A, 'x')}, TermCharset::utf8, true},
      // A character typed in the terminal is one key.
      {"hiragana", "あ", {typed("\x82\xa0")}},
      {"kanji", "漢", {typed("\x8a\xbf")}},
      {"katakana with the trail byte y", "ペ", {typed("\x83\x79")}},
      {"full-width tilde", "～", {typed("\x81\x60")}},
      {"wave dash", "〜", {typed("\x81\x60")}},
      {"circled digit", "①", {typed("\x87\x40")}},
      {"half-width katakana", "ｱ", {typed("\xb1")}},
      {"text in order", "aあb", {chr(0x1D, 'a'), typed("\x82\xa0"), chr(0x2D, 'b')}},
      {"character after CSI u", "\x1b[12354u", {typed("\x82\xa0")}},
      {"euro sign refused", "€a", {kRefused, chr(0x1D, 'a')}},
      {"emoji refused", "😀a", {kRefused, chr(0x1D, 'a')}},
      {"accented letter refused", "éa", {kRefused, chr(0x1D, 'a')}},
      {"hangul refused", "한a", {kRefused, chr(0x1D, 'a')}},
      {"broken UTF-8 refused", "\xe3\x81" "a", {kRefused, chr(0x1D, 'a')}},
      {"stray continuations refused", "\x81\x82" "a", {kRefused, kRefused, chr(0x1D, 'a')}},
      {"overlong UTF-8 refused", "\xc0\xaf" "a", {kRefused, kRefused, chr(0x1D, 'a')}},
      {"surrogate refused", "\xed\xa0\x80" "a", {kRefused, kRefused, kRefused, chr(0x1D, 'a')}},
      {"invalid byte refused", "\xff" "a", {kRefused, chr(0x1D, 'a')}},
      {"unfinished character at the end", "\xe3\x81", {kRefused}},
      {"EUC-JP hiragana", "\xa4\xa2", {typed("\x82\xa0")}, TermCharset::euc_jp},
      {"EUC-JP half-width katakana", "\x8e\xb1", {typed("\xb1")}, TermCharset::euc_jp},
      {"EUC-JP arrow key", "\x1b[A", {kUp}, TermCharset::euc_jp},
      {"Shift-JIS hiragana", "\x82\xa0", {typed("\x82\xa0")}, TermCharset::shift_jis},
      {"Shift-JIS trail byte [", "\x81\x5b", {typed("\x81\x5b")}, TermCharset::shift_jis},
      {"Shift-JIS half-width katakana", "\xb1", {typed("\xb1")}, TermCharset::shift_jis},
      {"Shift-JIS broken lead", "\x82" "\x1b[B", {kRefused, kDown}, TermCharset::shift_jis},
  };
  return all;
}

TEST(TermKeys, Table) {
  for (const Case& c : cases()) {
    // Compares number, order and all four fields of the keys. The name identifies the failing row,
    // and EXPECT lets the remaining rows run.
    EXPECT_EQ(parse(c.bytes, c.charset, c.kitty), c.want) << c.name;
  }
}

// A lone ESC waits a moment for what may follow; a sequence begun with
// ESC [ or ESC O a little longer after each byte; in a kitty terminal
// nothing is timed.
TEST(TermKeys, WaitsOnlyWhileASequenceMayGoOn) {
  // The waits are written as numbers, so a change to kEscapeDelayMs (30) or kSequenceDelayMs (50)
  // must be made here too. An unfinished character ("\xe3") and an unfinished OSC string also wait
  // 50; a completed one gives -1.
  const struct {
    std::string bytes;
    int wait_ms;
    bool kitty = false;
  } table[] = {
      {"", -1},        {"a", -1},         {"\x1b", 30},           {"\x1b[", 50},
      {"\x1b[1;5", 50}, {"\x1b[A", -1},   {"\x1bO", 50},          {"\xe3", 50},
      {"\xe3\x81", 50}, {"\xe3\x81\x82", -1}, {"\x1b]0;x", 50},
      {"\x1b", -1, true}, {"\x1b[1;", -1, true},
  };
  for (const auto& t : table) {
    TermKeyParser p;
    p.kitty = t.kitty;
    std::vector<TermKey> keys;
    for (char c : t.bytes) term_keys_feed(p, static_cast<uint8_t>(c), keys);
    // Asked without a timeout first, since that would end the sequence being timed. Printing kitty
    // tells apart the two rows for "\x1b", which expect 30 and -1.
    EXPECT_EQ(term_keys_wait_ms(p), t.wait_ms) << testing::PrintToString(t.bytes) << t.kitty;
  }
}

// The answers to the questions asked at start, among the keys.
TEST(TermKeys, Replies) {
  TermKeyParser p;
  std::vector<TermKey> keys;
  // Two replies stand between three typed letters: the kitty flags between a and b, the cursor
  // shape between b and c. Neither may swallow a letter or add a key.
  for (char c : std::string("a\x1b[?0ub\x1bP1$r4 q\x1b\\c")) term_keys_feed(p, static_cast<uint8_t>(c), keys);
  // Flags of 0 still count: that the terminal answered at all is what shows it speaks the
  // protocol.
  EXPECT_TRUE(p.has_kitty_reply);
  EXPECT_TRUE(p.has_cursor_style);
  EXPECT_EQ(p.cursor_style, 4);
  // ASSERT and not EXPECT, because keys[2] is read next and must exist.
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[2].key.code, 'c');

  TermKeyParser q;  // the request not understood: no shape
  for (char c : std::string("\x1bP0$r\x1b\\")) term_keys_feed(q, static_cast<uint8_t>(c), keys);
  EXPECT_FALSE(q.has_cursor_style);

  TermKeyParser r;  // a shape of more digits than an int holds: none either
  // The shape has 14 digits, while a 32-bit int ends at 2147483647. The reply must be dropped
  // whole, not stored as a wrapped value.
  for (char c : std::string("\x1bP1$r66676666666612 q\x1b\\")) term_keys_feed(r, static_cast<uint8_t>(c), keys);
  EXPECT_FALSE(r.has_cursor_style);
}

TEST(TermKeys, CursorReportWhenExpected) {
  TermKeyParser p;
  // Decides between two readings of the same form. Without it the table expects CSI 1;2R to be F3;
  // with it CSI 1;3R must become row 1, column 3 and leave no key, or the count below would be 3.
  p.expect_report = true;
  std::vector<TermKey> keys;
  for (char c : std::string("x\x1b[1;3Ry")) term_keys_feed(p, static_cast<uint8_t>(c), keys);
  EXPECT_TRUE(p.has_report);
  EXPECT_EQ(p.report_row, 1);
  EXPECT_EQ(p.report_col, 3);
  // Keys around the report are kept.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key.code, 'x');
  EXPECT_EQ(keys[1].key.code, 'y');
}

// Garbage of any kind: the parser neither crashes nor stays stuck, and the
// next key after a pause comes through as itself.
TEST(TermKeys, RandomBytesDoNoHarm) {
  // A fixed seed, with the raw generator output used directly, gives the same bytes on each run,
  // so a failure can be repeated. The standard library's distributions may differ between
  // implementations.
  std::mt19937 rng(20240601);
  // Bytes that begin, continue or end sequences. About half of the input is drawn from here, since
  // evenly random bytes would seldom form a sequence long enough to reach the deeper states.
  const std::string alphabet = "\x1b[O];~?<0123456789PABR\x07\\\r\n\x7f";
  for (TermCharset charset : {TermCharset::utf8, TermCharset::euc_jp, TermCharset::shift_jis}) {
    for (int round = 0; round < 3000; ++round) {
      TermKeyParser p;
      p.charset = charset;
      // Odd rounds expect a cursor report, even ones do not.
      p.expect_report = round % 2;
      std::vector<TermKey> keys;
      const int length = static_cast<int>(rng() % 80);
      for (int i = 0; i < length; ++i) {
        uint8_t b = static_cast<uint8_t>(rng());
        if (rng() % 2) b = static_cast<uint8_t>(alphabet[rng() % alphabet.size()]);
        term_keys_feed(p, b, keys);
        // Pauses at random places, so that the timeout also strikes in the middle of sequences and
        // characters.
        if (rng() % 16 == 0) term_keys_timeout(p, keys);
      }
      // Needed before the z below: after an unfinished CSI it could be taken as the final byte,
      // and after a Shift-JIS lead byte as the trail byte, 0x7A being a valid one.
      term_keys_timeout(p, keys);
      // kitty is off here, so -1 can only mean that nothing is left unfinished.
      ASSERT_EQ(term_keys_wait_ms(p), -1);
      // TermKey::console holds two bytes; a greater length would send its reader past the array.
      for (const TermKey& k : keys) ASSERT_LE(k.console_length, 2);
      // Removes the keys made from the garbage, so that the count below is of z alone.
      keys.clear();
      term_keys_feed(p, 'z', keys);
      ASSERT_EQ(keys.size(), 1u);
      EXPECT_EQ(keys[0].key.code, 'z');
    }
  }
}

}  // namespace
