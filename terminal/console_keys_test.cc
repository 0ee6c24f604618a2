// The Windows console's key records, as a Japanese keyboard gives them,
// against the keys the PC-9801 keyboard BIOS reports for the keys they
// stand for and the bytes console input delivers: a table written out from
// the PC-9801's key layout. Windows' numbers are written out here too, from
// its documentation.
#include "terminal/console_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Virtual-key codes.
constexpr uint16_t kBack = 0x08, kTab = 0x09, kClear = 0x0C, kReturn = 0x0D, kShift = 0x10, kControl = 0x11,
                   kMenu = 0x12, kKana = 0x15, kKanji = 0x19, kEscape = 0x1B, kConvert = 0x1C, kNonConvert = 0x1D,
                   kSpace = 0x20, kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24, kLeft = 0x25, kUp = 0x26,
                   kRight = 0x27, kDown = 0x28, kInsert = 0x2D, kDelete = 0x2E, kNumpad0 = 0x60, kMultiply = 0x6A,
                   kAdd = 0x6B, kSubtract = 0x6D, kDecimal = 0x6E, kDivide = 0x6F, kF1 = 0x70, kOemAt = 0xC0,
                   kProcessKey = 0xE5;
// Control key states.
constexpr uint32_t kRightAlt = 0x01, kLeftAlt = 0x02, kRightCtrl = 0x04, kLeftCtrl = 0x08, kShifted = 0x10,
                   kNumLock = 0x20, kEnhanced = 0x100;

uint16_t letter_key(char c) { return static_cast<uint16_t>(c >= 'a' ? c - 'a' + 'A' : c); }

// What the machine gets for a key: the keyboard BIOS's scan code and
// character code, the bytes of console input.
struct Got {
  int scan;
  int code;
  std::string console;
  bool refused = false;
  bool operator==(const Got&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Got& g) {
  return os << "{scan 0x" << std::hex << g.scan << ", code 0x" << g.code << std::dec << ", console "
            << testing::PrintToString(g.console) << (g.refused ? ", refused" : "") << "}";
}

// The PC-9801 keys.
const Got kEsc{0x00, 0x1B, "\x1b"};
const Got kBs{0x0E, 0x08, "\x08"};
const Got kTabKey{0x0F, 0x09, "\t"};
const Got kRet{0x1C, 0x0D, "\r"};
const Got kSpaceKey{0x34, 0x20, " "};
const Got kRollUp{0x36, 0, ""};
const Got kRollDown{0x37, 0, ""};
const Got kIns{0x38, 0, ""};
const Got kDel{0x39, 0x7F, "\x7f"};
const Got kUpKey{0x3A, 0, "\x0b"};
const Got kLeftKey{0x3B, 0, "\x08"};
const Got kRightKey{0x3C, 0, "\x0c"};
const Got kDownKey{0x3D, 0, "\x0a"};
const Got kHomeKey{0x3E, 0, ""};  // HOME CLR
const Got kHelp{0x3F, 0, ""};     // what END stands for
const Got kVf1{0x52, 0, ""};
const Got kVf2{0x53, 0, ""};
Got f(int n) { return Got{0x62 + n - 1, 0, ""}; }
Got key(int scan, char c) { return Got{scan, static_cast<uint8_t>(c), std::string(1, c)}; }
Got ctrl(int scan, int code) { return Got{scan, code, std::string(1, static_cast<char>(code))}; }
// A character no key gives (typed through the IME): no character code for
// the keyboard BIOS, its Shift-JIS bytes for console input.
Got typed(const std::string& sjis) { return Got{0x7F, 0, sjis}; }
const Got kRefused{0x7F, 0, "", true};

ConsoleKeyRecord press(uint16_t vk, uint16_t character = 0, uint32_t state = 0) {
  ConsoleKeyRecord r;
  r.virtual_key = vk;
  r.character = character;
  r.control_state = state;
  return r;
}

ConsoleKeyRecord released(ConsoleKeyRecord r) {
  r.down = false;
  return r;
}

ConsoleKeyRecord repeated(ConsoleKeyRecord r, uint16_t times) {
  r.repeat = times;
  return r;
}

struct Case {
  std::string name;
  std::vector<ConsoleKeyRecord> records;
  std::vector<Got> want;
};

std::vector<Got> take(const std::vector<ConsoleKeyRecord>& records) {
  ConsoleKeys keys;
  std::vector<TermKey> out;
  for (const ConsoleKeyRecord& r : records) console_keys_take(keys, r, out);
  std::vector<Got> got;
  for (const TermKey& k : out) {
    got.push_back(Got{k.key.scan, k.key.code, std::string(reinterpret_cast<const char*>(k.console), k.console_length),
                      k.refused});
  }
  return got;
}

// The gray keys beside the letters, with each modifier: the modifier
// changes nothing, as in a terminal.
std::vector<Case> gray_keys() {
  const struct {
    const char* name;
    uint16_t vk;
    Got want;
  } keys[] = {
      {"up", kUp, kUpKey},         {"down", kDown, kDownKey},    {"left", kLeft, kLeftKey},
      {"right", kRight, kRightKey}, {"Home", kHome, kHomeKey},    {"End", kEnd, kHelp},
      {"Ins", kInsert, kIns},       {"Del", kDelete, kDel},       {"PgUp", kPrior, kRollDown},
      {"PgDn", kNext, kRollUp},
  };
  const struct {
    const char* name;
    uint32_t state;
  } modifiers[] = {{"", 0},
                   {"SHIFT+", kShifted},
                   {"CTRL+", kLeftCtrl},
                   {"right CTRL+", kRightCtrl},
                   {"ALT+", kLeftAlt},
                   {"right ALT+", kRightAlt},
                   {"CTRL+SHIFT+", kLeftCtrl | kShifted}};
  std::vector<Case> cases;
  for (const auto& k : keys) {
    for (const auto& m : modifiers) {
      cases.push_back({std::string(m.name) + k.name, {press(k.vk, 0, m.state | kEnhanced)}, {k.want}});
      // The same keys of the keypad, NUM LOCK off: not enhanced.
      cases.push_back({std::string(m.name) + "keypad " + k.name, {press(k.vk, 0, m.state)}, {k.want}});
    }
  }
  for (int n = 1; n <= 12; ++n) {
    const Got want = n <= 10 ? f(n) : n == 11 ? kVf1 : kVf2;
    for (const uint32_t state : {0u, kShifted, kLeftCtrl, kLeftAlt}) {
      cases.push_back({"F" + std::to_string(n) + " state " + std::to_string(state), {press(static_cast<uint16_t>(kF1 + n - 1), 0, state)}, {want}});
    }
  }
  return cases;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> c = {
        {"ESC", {press(kEscape, 0x1B)}, {kEsc}},
        {"RET", {press(kReturn, '\r')}, {kRet}},
        {"keypad ENTER", {press(kReturn, '\r', kEnhanced)}, {kRet}},
        {"TAB", {press(kTab, '\t')}, {kTabKey}},
        {"SHIFT+TAB", {press(kTab, '\t', kShifted)}, {kTabKey}},
        {"BS", {press(kBack, 0x08)}, {kBs}},
        {"CTRL+BS", {press(kBack, 0x7F, kLeftCtrl)}, {kBs}},
        {"SPACE", {press(kSpace, ' ')}, {kSpaceKey}},
        {"SHIFT+SPACE", {press(kSpace, ' ', kShifted)}, {kSpaceKey}},
        {"CTRL+SPACE gives no key, as CTRL+@", {press(kSpace, ' ', kLeftCtrl)}, {}},
        {"a", {press(letter_key('a'), 'a')}, {key(0x1D, 'a')}},
        {"SHIFT+a", {press(letter_key('a'), 'A', kShifted)}, {key(0x1D, 'A')}},
        {"CAPS+z", {press(letter_key('z'), 'Z', 0x80)}, {key(0x29, 'Z')}},
        {"h j k l", {press('H', 'h'), press('J', 'j'), press('K', 'k'), press('L', 'l')},
         {key(0x22, 'h'), key(0x23, 'j'), key(0x24, 'k'), key(0x25, 'l')}},
        {"digit", {press('1', '1')}, {key(0x01, '1')}},
        {"@ of a JIS keyboard", {press(kOemAt, '@')}, {key(0x1A, '@')}},
        {"CTRL+A", {press('A', 0x01, kLeftCtrl)}, {ctrl(0x1D, 0x01)}},
        {"CTRL+C", {press('C', 0x03, kLeftCtrl)}, {ctrl(0x2B, 0x03)}},
        {"right CTRL+C", {press('C', 0x03, kRightCtrl)}, {ctrl(0x2B, 0x03)}},
        {"CTRL+S", {press('S', 0x13, kLeftCtrl)}, {ctrl(0x1E, 0x13)}},
        {"CTRL+X", {press('X', 0x18, kLeftCtrl)}, {ctrl(0x2A, 0x18)}},
        {"CTRL+[ is ESC", {press(0xDB, 0x1B, kLeftCtrl)}, {kEsc}},
        // GRPH is ALT: with a character, ESC and then the character, as a
        // terminal sends META.
        {"ALT+x", {press('X', 'x', kLeftAlt)}, {kEsc, key(0x2A, 'x')}},
        {"right ALT+q", {press('Q', 'q', kRightAlt)}, {kEsc, key(0x10, 'q')}},
        {"ALT+[", {press(0xDB, '[', kLeftAlt)}, {kEsc, key(0x1B, '[')}},
        {"ALT+O", {press('O', 'O', kLeftAlt | kShifted)}, {kEsc, key(0x18, 'O')}},
        {"ALT alone", {press(kMenu, 0, kLeftAlt)}, {}},
        // CTRL+ALT is AltGr, which types the character it shows.
        {"AltGr+q types @", {press('Q', '@', kRightAlt | kLeftCtrl)}, {key(0x1A, '@')}},
        // XFER and NFER stand for 変換 and 無変換, which send nothing in a
        // terminal; nor do the IME's own keys and the modifiers alone.
        {"XFER", {press(kConvert)}, {}},
        {"SHIFT+XFER", {press(kConvert, 0, kShifted)}, {}},
        {"NFER", {press(kNonConvert)}, {}},
        {"半角/全角", {press(kKanji)}, {}},
        {"カタカナ/ひらがな", {press(kKana)}, {}},
        {"SHIFT alone", {press(kShift, 0, kShifted)}, {}},
        {"CTRL alone", {press(kControl, 0, kLeftCtrl)}, {}},
        {"the IME's key", {press(kProcessKey)}, {}},
        // The keypad, NUM LOCK on: its characters.
        {"keypad 0", {press(kNumpad0, '0', kNumLock)}, {key(0x0A, '0')}},
        {"keypad 7", {press(kNumpad0 + 7, '7', kNumLock)}, {key(0x07, '7')}},
        {"keypad *", {press(kMultiply, '*', kNumLock)}, {key(0x27, '*')}},
        {"keypad +", {press(kAdd, '+', kNumLock)}, {key(0x26, '+')}},
        {"keypad -", {press(kSubtract, '-', kNumLock)}, {key(0x0B, '-')}},
        {"keypad .", {press(kDecimal, '.', kNumLock)}, {key(0x31, '.')}},
        {"keypad /", {press(kDivide, '/', kNumLock | kEnhanced)}, {key(0x32, '/')}},
        {"keypad DEL typing its point", {press(kDelete, '.', kNumLock)}, {key(0x31, '.')}},
        {"keypad 5, NUM LOCK off", {press(kClear)}, {}},
        // Held down: a key for each repeat; let go: nothing.
        {"DOWN held", {repeated(press(kDown, 0, kEnhanced), 3)}, {kDownKey, kDownKey, kDownKey}},
        {"ESC held", {repeated(press(kEscape, 0x1B), 2)}, {kEsc, kEsc}},
        {"ALT+x held", {repeated(press('X', 'x', kLeftAlt), 2)}, {kEsc, key(0x2A, 'x'), kEsc, key(0x2A, 'x')}},
        {"released", {released(press('A', 'a')), released(press(kUp, 0, kEnhanced))}, {}},
        // Japanese where a key is expected: the characters the IME gives,
        // each one key without a character code.
        {"hiragana", {press(0, 0x3042)}, {typed("\x82\xa0")}},
        {"kanji", {press(kProcessKey, 0x6F22)}, {typed("\x8a\xbf")}},
        {"full-width A", {press(0, 0xFF21)}, {typed("\x82\x60")}},
        {"NEC's circled 1", {press(0, 0x2460)}, {typed("\x87\x40")}},
        {"half-width katakana", {press(0, 0xFF71)}, {Got{0x7F, 0xB1, "\xb1"}}},
        {"text in order", {press('A', 'a'), press(0, 0x3042), released(press(0, 0x3042)), press('B', 'b')},
         {key(0x1D, 'a'), typed("\x82\xa0"), key(0x2D, 'b')}},
        {"a character Shift-JIS lacks", {press(0, 0x20AC)}, {kRefused}},
        {"both halves of one beyond 16 bits", {press(0, 0xD83D), released(press(0, 0xD83D)), press(0, 0xDE00)},
         {kRefused}},
        {"a first half alone", {press(0, 0xD83D), press('A', 'a')}, {kRefused, key(0x1D, 'a')}},
        {"a second half alone", {press(0, 0xDE00)}, {kRefused}},
        {"a first half across a modifier", {press(0, 0xD83D), press(kShift, 0, kShifted), press(0, 0xDE00)},
         {kRefused}},
    };
    for (Case& g : gray_keys()) c.push_back(std::move(g));
    return c;
  }();
  return all;
}

TEST(ConsoleKeys, EachRecordGivesThePc9801KeyItStandsFor) {
  for (const Case& c : cases()) {
    EXPECT_EQ(take(c.records), c.want) << c.name;
  }
}

// The records of one run share the decoder: a key cut short by nothing
// leaves nothing behind for the next.
TEST(ConsoleKeys, EveryKeyComesWhole) {
  ConsoleKeys keys;
  std::vector<TermKey> out;
  for (const ConsoleKeyRecord& r : {press(kEscape, 0x1B), press('X', 'x', kLeftAlt), press(kUp, 0, kEnhanced)}) {
    console_keys_take(keys, r, out);
    EXPECT_EQ(keys.parser.state, TermKeyParser::State::ground);
    EXPECT_EQ(term_keys_wait_ms(keys.parser), -1);
  }
  EXPECT_EQ(out.size(), 4u);
}

}  // namespace
