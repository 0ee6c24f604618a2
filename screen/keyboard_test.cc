#include "screen/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/term_keys.h"
#include "testing/scripted_machine.h"
#include "text/sjis_codec.h"

namespace {

TEST(GetKey, FoldsArrowsControlKeysAndCase) {
  struct Case {
    uint8_t scan, code;
    uint8_t folded;
  } cases[] = {
      {0x3A, 0, 'K'},    {0x7F, 0x05, 'K'}, {0x7F, 0x10, 'K'},  // up, CTRL+E, CTRL+P
      {0x3D, 0, 'J'},    {0x7F, 0x0E, 'J'}, {0x7F, 0x18, 'J'},  // down, CTRL+N, CTRL+X
      {0x3B, 0, 'H'},    {0x0E, 0x08, 'H'}, {0x7F, 0x02, 'H'}, {0x7F, 0x13, 'H'},  // left, BS, ^B, ^S
      {0x3C, 0, 'L'},    {0x34, 0x20, 'L'}, {0x7F, 0x04, 'L'}, {0x7F, 0x06, 'L'},  // right, SPACE, ^D, ^F
      {0x7F, 'h', 'H'},  {0x7F, 'j', 'J'},  {0x7F, 'k', 'K'},  {0x7F, 'l', 'L'},
      {0x7F, 'q', 'Q'},  {0x7F, 'e', 'E'},  {0x7F, 'Q', 'Q'},
      {0x0F, 0x09, 0x09}, {0x1C, 0x0D, 0x0D}, {0x00, 0x1B, 0x1B},  // TAB, RET, ESC pass
      {0x23, 0x0A, 0x0A},                                          // CTRL+J is not RET
      {0x62, 0, 0},      {0x3E, 0, 0},                            // keys without a character
      {0x7F, 0xB1, 0xB1},                                          // katakana neither cased nor folded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fold_key(c.scan, c.code), c.folded) << std::hex << int(c.scan) << " " << int(c.code);
  }
}

TEST(GetKey, WaitsForAnAllowedKey) {
  ScriptedMachine m;
  m.key(0, 0x62);   // F1: no character
  m.key(0x03);      // CTRL+C: not in the set
  m.key(0x0D);      // RET: not in "YN"
  m.key(0x1B);      // ESC: not in "YN"
  m.key('n');
  EXPECT_EQ(get_key("YN"), 'N');
  EXPECT_TRUE(m.script_empty());

  m.key(0x09);
  m.key(0x09);
  m.key('j');
  EXPECT_EQ(get_key("HJKL\r\033QE"), 'J') << "TAB only where the set holds it";
  m.key(0x09);
  EXPECT_EQ(get_key("JKHLNSCG\t\033Q\rE"), 0x09);
}

// Every allowed set of the program.
const char* const kAllowedSets[] = {
    "HJKL\r\033QE", "Y\rN\033", "YN", "JKHLD\033Q\rE", "JKHL\rNMD\033QE", "JKHL\033Q\rE",
    "JKHLNSCG\t\033Q\rE", "JKHLRUD\033QE\r",
};

// A Japanese character typed in the terminal, at a get_key prompt: one key
// that no allowed set holds, ignored whole, whatever its trail byte. Each
// letter of each set as the trail byte of a katakana and of a kanji, upper
// and lower case, typed in each of the terminal's character sets.
TEST(GetKey, TypedCharacterIsOneKeyNoSetHolds) {
  for (const char* set : kAllowedSets) {
    for (const char* p = set; *p; ++p) {
      const char letter = *p;
      if (letter < 'A' || letter > 'Z') continue;
      // What the test sends after the character: another key of the set.
      const char* other = set;
      while (*other == letter) ++other;
      for (uint8_t lead : {0x83, 0x89}) {
        for (char trail : {letter, static_cast<char>(letter - 'A' + 'a')}) {
          const uint16_t sjis = static_cast<uint16_t>(lead << 8 | static_cast<uint8_t>(trail));
          const uint32_t code_point = sjis_to_unicode(sjis);
          ASSERT_NE(code_point, 0u) << std::hex << sjis;
          for (TermCharset charset : {TermCharset::utf8, TermCharset::euc_jp, TermCharset::shift_jis}) {
            std::string bytes;
            ASSERT_TRUE(term_encode(charset, code_point, bytes));
            TermKeyParser parser;
            parser.charset = charset;
            std::vector<TermKey> keys;
            for (char b : bytes) term_keys_feed(parser, static_cast<uint8_t>(b), keys);
            SCOPED_TRACE(testing::Message() << "set " << testing::PrintToString(std::string(set))
                                            << " character " << std::hex << sjis);
            ASSERT_EQ(keys.size(), 1u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(keys[0].console), keys[0].console_length),
                      std::string({static_cast<char>(lead), trail}));
            ScriptedMachine m;
            m.key(keys[0].key.code, keys[0].key.scan);
            m.key(static_cast<uint8_t>(*other));
            EXPECT_EQ(get_key(set), static_cast<uint8_t>(*other));
            EXPECT_TRUE(m.script_empty());
          }
        }
      }
    }
  }
}

TEST(GetDosChar, DeliversEachByteOfADoubleByteCharacter) {
  ScriptedMachine m;
  m.console("\x82\xA0");
  EXPECT_EQ(get_dos_char(), 0x82);
  EXPECT_EQ(get_dos_char(), 0xA0);
}

}  // namespace
