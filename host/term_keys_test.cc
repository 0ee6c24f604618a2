/*
 * Tests the key parser by feeding it byte strings and comparing the entries that come out. Most
 * cases sit in one table and run through parse, which makes a fresh parser for each and ends with
 * a timeout, so a pending ESC or an unfinished sequence is settled too. Separate tests cover when
 * the parser waits, how it takes a cursor report, and how it recovers from random bytes. Expected
 * scan codes are written as numbers, not with the header's constants, so a changed constant shows
 * up as a failure.
 */
#include "host/term_keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A flat form of TermKey with the comparison and printing that the table check needs.
struct Entry {
  uint8_t scan;
  uint8_t code;
  int console;
  bool operator==(const Entry&) const = default;
};

// Found by gtest when it prints a mismatch. The casts to int keep the uint8_t fields from being
// written as raw characters, and the switch back to decimal lets a missing console byte read as
// -1.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{scan 0x" << std::hex << int(e.scan) << ", code 0x" << int(e.code)
            << ", console " << std::dec << e.console << "}";
}

// Feeds the bytes, then lets the parser time out as the machine does when
// nothing more comes.
std::vector<Entry> parse(const std::string& bytes, TermCharset charset = TermCharset::utf8) {
  TermKeyParser p;
  p.charset = charset;
  std::vector<TermKey> keys;
  for (char c : bytes) term_keys_feed(p, static_cast<uint8_t>(c), keys);
  // Without the timeout a lone ESC would give no entry, because the parser keeps it pending in
  // case a sequence follows.
  term_keys_timeout(p, keys);
  std::vector<Entry> out;
  for (const TermKey& k : keys) out.push_back(Entry{k.key.scan, k.key.code, k.console});
  return out;
}

const Entry kEsc{0x00, 0x1B, 0x1B};
const Entry kRet{0x1C, 0x0D, 0x0D};
const Entry kTab{0x0F, 0x09, 0x09};
const Entry kBs{0x0E, 0x08, 0x08};
// Arrows have code 0 and carry their cursor code only in the console field. The keys below with -1
// deliver no console byte at all.
const Entry kUp{0x3A, 0, 0x0B};
const Entry kLeft{0x3B, 0, 0x08};
const Entry kRight{0x3C, 0, 0x0C};
const Entry kDown{0x3D, 0, 0x0A};
const Entry kHome{0x3E, 0, -1};
// The End sequences are expected to give this key.
const Entry kHelp{0x3F, 0, -1};
const Entry kRollUp{0x36, 0, -1};
const Entry kRollDown{0x37, 0, -1};
const Entry kIns{0x38, 0, -1};
// Unlike its neighbours, Delete has a code and a console byte.
const Entry kDel{0x39, 0x7F, 0x7F};
// n counts from 1, so fkey(10) is 0x62 + 9 = 0x6B.
Entry fkey(int n) { return Entry{static_cast<uint8_t>(0x62 + n - 1), 0, -1}; }
// Fits keys whose code and console byte are both the character itself.
Entry chr(uint8_t scan, char c) {
  return Entry{scan, static_cast<uint8_t>(c), static_cast<uint8_t>(c)};
}
// A byte of a typed character that no key of its own gives.
Entry typed(int byte) { return Entry{0x7F, static_cast<uint8_t>(byte), byte}; }

struct Case {
  const char* name;
  std::string bytes;
  std::vector<Entry> want;
  // Last and with a default, so that the UTF-8 rows can leave it out.
  TermCharset charset = TermCharset::utf8;
};

// The list is built on the first call and kept, so the returned reference stays valid. Rows with
// Japanese text in the literal need the source to be compiled as UTF-8. Some byte strings are
// split before a letter, as in "\x81\x82" "a", because 'a' is a hex digit and would otherwise be
// read as part of the escape.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"letter", "a", {chr(0x1D, 'a')}},
      {"capital", "Z", {chr(0x29, 'Z')}},
      {"digit", "1", {chr(0x01, '1')}},
      {"shifted digit", "!", {chr(0x01, '!')}},
      {"space", " ", {chr(0x34, ' ')}},
      {"punctuation", "@[/", {chr(0x1A, '@'), chr(0x1B, '['), chr(0x32, '/')}},
      {"CR", "\r", {kRet}},
      {"LF", "\n", {kRet}},
      {"CR LF is one RET", "\r\n", {kRet}},
      {"two CRs", "\r\r", {kRet, kRet}},
      {"LF CR", "\n\r", {kRet, kRet}},
      {"TAB", "\t", {kTab}},
      {"DEL byte is BS", "\x7f", {kBs}},
      {"BS byte", "\x08", {kBs}},
      {"CTRL+A", "\x01", {Entry{0x1D, 0x01, 0x01}}},
      {"CTRL+C", "\x03", {Entry{0x2B, 0x03, 0x03}}},
      {"CTRL+Z", "\x1a", {Entry{0x29, 0x1A, 0x1A}}},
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
      {"F11 is vf1", "\x1b[23~", {Entry{0x52, 0, -1}}},
      {"F12 is vf2", "\x1b[24~", {Entry{0x53, 0, -1}}},
      {"F13 gives nothing", "\x1b[25~", {}},
      {"shift+TAB", "\x1b[Z", {kTab}},
      {"keypad ENTER", "\x1bOM", {kRet}},
      {"keypad digit", "\x1bOq", {chr(0x01, '1')}},
      {"modifyOtherKeys CTRL+a", "\x1b[27;5;97~", {Entry{0x1D, 0x01, 0x01}}},
      {"CSI u CTRL+a", "\x1b[97;5u", {Entry{0x1D, 0x01, 0x01}}},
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
      {"hiragana", "あ", {typed(0x82), typed(0xA0)}},
      {"kanji", "漢", {typed(0x8A), typed(0xBF)}},
      {"full-width tilde", "～", {typed(0x81), typed(0x60)}},
      {"wave dash", "〜", {typed(0x81), typed(0x60)}},
      {"circled digit", "①", {typed(0x87), typed(0x40)}},
      {"half-width katakana", "ｱ", {typed(0xB1)}},
      {"text in order", "aあb", {chr(0x1D, 'a'), typed(0x82), typed(0xA0), chr(0x2D, 'b')}},
      {"emoji dropped", "😀a", {chr(0x1D, 'a')}},
      {"accented letter dropped", "éa", {chr(0x1D, 'a')}},
      {"hangul dropped", "한a", {chr(0x1D, 'a')}},
      {"broken UTF-8 dropped", "\xe3\x81" "a", {chr(0x1D, 'a')}},
      {"stray continuation dropped", "\x81\x82" "a", {chr(0x1D, 'a')}},
      {"overlong UTF-8 dropped", "\xc0\xaf\xe0\x80\xaf" "a", {chr(0x1D, 'a')}},
      {"surrogate dropped", "\xed\xa0\x80" "a", {chr(0x1D, 'a')}},
      {"invalid byte dropped", "\xff" "a", {chr(0x1D, 'a')}},
      {"unfinished character at the end", "\xe3\x81", {}},
      {"EUC-JP hiragana", "\xa4\xa2", {typed(0x82), typed(0xA0)}, TermCharset::euc_jp},
      {"EUC-JP half-width katakana", "\x8e\xb1", {typed(0xB1)}, TermCharset::euc_jp},
      {"EUC-JP arrow key", "\x1b[A", {kUp}, TermCharset::euc_jp},
      {"Shift-JIS hiragana", "\x82\xa0", {typed(0x82), typed(0xA0)}, TermCharset::shift_jis},
      {"Shift-JIS trail byte [", "\x81\x5b", {typed(0x81), typed(0x5B)}, TermCharset::shift_jis},
      {"Shift-JIS half-width katakana", "\xb1", {typed(0xB1)}, TermCharset::shift_jis},
      {"Shift-JIS broken lead", "\x82" "\x1b[B", {kDown}, TermCharset::shift_jis},
  };
  return all;
}

TEST(TermKeys, Table) {
  for (const Case& c : cases()) {
    // A mismatch does not stop the loop, so one run reports every failing row by its name.
    EXPECT_EQ(parse(c.bytes, c.charset), c.want) << c.name;
  }
}

// Waiting means that more bytes could still extend what has arrived. A finished sequence or
// character must not count, or the caller would delay a key that is already complete.
TEST(TermKeys, WaitsOnlyWhileASequenceMayGoOn) {
  const struct {
    std::string bytes;
    bool waiting;
  } table[] = {
      {"", false},          {"a", false},         {"\x1b", true},   {"\x1b[", true},
      {"\x1b[1;5", true},   {"\x1b[A", false},    {"\x1bO", true},  {"\xe3", true},
      {"\xe3\x81", true},   {"\xe3\x81\x82", false}, {"\x1b]0;x", true},
  };
  for (const auto& t : table) {
    TermKeyParser p;
    std::vector<TermKey> keys;
    // No timeout follows here, unlike in parse, since it would put the parser back to ground and
    // hide the state under test. E3 81 still waits for its third byte, and 82 then completes the
    // character.
    for (char c : t.bytes) term_keys_feed(p, static_cast<uint8_t>(c), keys);
    EXPECT_EQ(term_keys_waiting(p), t.waiting) << testing::PrintToString(t.bytes);
  }
}

// Row 1 is the ambiguous case: ESC [ 1 ; 3 R could also be F3 with a modifier. The table has ESC [
// 1 ; 2 R without the flag and expects F3 there; with the flag set, the same form must fill in the
// report and add no key.
TEST(TermKeys, CursorReportWhenExpected) {
  TermKeyParser p;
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
  // The fixed seed repeats the same bytes on each run, so a failure can be reproduced.
  std::mt19937 rng(20240601);
  // Bytes that open, fill or end sequences. Evenly random bytes would seldom form one, so about
  // half the input is drawn from here.
  const std::string alphabet = "\x1b[O];~?<0123456789PABR\x07\\\r\n\x7f";
  for (TermCharset charset : {TermCharset::utf8, TermCharset::euc_jp, TermCharset::shift_jis}) {
    for (int round = 0; round < 3000; ++round) {
      TermKeyParser p;
      p.charset = charset;
      // Odd rounds expect a cursor report, even rounds do not, so both readings of a final R are
      // reached.
      p.expect_report = round % 2;
      std::vector<TermKey> keys;
      const int length = static_cast<int>(rng() % 80);
      for (int i = 0; i < length; ++i) {
        uint8_t b = static_cast<uint8_t>(rng());
        if (rng() % 2) b = static_cast<uint8_t>(alphabet[rng() % alphabet.size()]);
        term_keys_feed(p, b, keys);
        // About one byte in 16 is followed by a pause, which cuts sequences off at arbitrary
        // points.
        if (rng() % 16 == 0) term_keys_timeout(p, keys);
      }
      term_keys_timeout(p, keys);
      // Whatever came before, a timeout must leave the parser in ground.
      ASSERT_FALSE(term_keys_waiting(p));
      for (const TermKey& k : keys) {
        // The console field is either -1 or a single byte.
        ASSERT_GE(k.console, -1);
        ASSERT_LE(k.console, 0xFF);
      }
      // Emptied so that the count below covers only the last key.
      keys.clear();
      term_keys_feed(p, 'z', keys);
      // Exactly one entry shows that no earlier state swallowed the 'z' or added a key to it.
      ASSERT_EQ(keys.size(), 1u);
      EXPECT_EQ(keys[0].key.code, 'z');
    }
  }
}

}  // namespace
