#include "editing/key_picker.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "machine/vram.h"
#include "screen/text_screen.h"
#include "editing/editing_screens.h"
#include "editing/key_screen.h"
#include "testing/program_state.h"
#include "testing/scripted_machine.h"
#include "testing/screen_picture.h"
#include "testing/screen_text.h"

namespace {

// Base keys by number.
constexpr KeyCode ESC = 1, BS = 2, RET = 4, XFER = 6, INS = 7, DEL = 8, UP = 9, LEFT = 10, NFER = 13, F1 = 14, F2 = 15,
                  F5 = 18, F6 = 19, F10 = 23, VF1 = 24, VF5 = 28, RLUP = 29, RLDN = 30, HOME = 31, HELP = 32,
                  AT = 33, A = 34, UNDERSCORE = 64;

const char* const kF1ToF10 = "このキーは機能00～機能06に割り当てることができません(F1～F10)。";
const char* const kNoCtrl = "このキーはCTRLと組み合わせることができません(ESC, XFER)。";
const char* const kNoGrph = "このキーはGRPHと組み合わせることができません(F1～VF5)。";
const char* const kNoCtrlGrph = "このキーはCTRLやGRPHと組み合わせることができません(HOME)。";
const char* const kCtrlOnly = "このキーはCTRLとの組み合わせでなければ使えません(@.._)。";
const char* const kLimit = "ベースキーはこれ以上設定できません(32個まで)。";
const char* const kPrompt = "操作キーを選択してください。";

// The defaults with a key on 15 of the 18 functions that have none: 32
// base keys in use, always-counted ones included. Functions 41..43 stay
// free.
void fill_to_the_limit(KeyCode* keys) {
  std::memcpy(keys, default_keys, sizeof default_keys);
  const std::pair<int, KeyCode> more[] = {
      {8, INS},      {11, F1},      {12, F2},      {13, F1 + 2}, {14, F1 + 3}, {21, F5},   {22, VF1},   {23, VF1 + 1},
      {24, VF1 + 2}, {30, VF1 + 3}, {31, VF5},     {33, RLUP},   {34, RLDN},   {35, HOME}, {40, HELP},
  };
  for (auto [f, key] : more) keys[f] = key;
}

// The grid cell of a base key.
int key_row(int b) { return (b - 1) % 8 + 5; }
int key_col(int b) { return (b - 1) / 8 * 6 + 16; }

class KeyPicker : public ::testing::Test {
 protected:
  void TearDown() override { reset_defaults(); }
  void SetUp() override {
    reset_program_state();
    std::memcpy(working_keys, default_keys, sizeof working_keys);
    clear_screen();
  }

  // Opens the picker on function n, walks down to base key b, chooses the
  // modifier (one of "NSCG") and confirms; ESC after a refusal. Returns
  // the picker's result; `message` is what the confirmation showed.
  KeyCode pick(int n, int b, char modifier, std::string& message) {
    const KeyCode start = working_keys[n];
    const int from = start == 0 ? 0 : (start & 0xFF) - 1;
    ScriptedMachine m;
    std::vector<std::string> messages;
    m.on_key_wait = [&] { messages.push_back(trimmed(screen_row(MESSAGE_ROW))); };
    for (int k = from; k != b - 1; k = (k + 1) % 64) m.key('J');
    m.key(static_cast<uint8_t>(modifier));
    m.key('\r');
    m.key('\033');
    const KeyCode result = pick_key(static_cast<int16_t>(n));
    message = m.script_empty() ? messages.back() : "";
    return result;
  }
};

TEST_F(KeyPicker, RulesInTheirOrder) {
  struct Case {
    bool full;  // 32 base keys in use beforehand
    int n;
    KeyCode b;
    char modifier;
    const char* refused;  // nullptr: accepted
  };
  const Case cases[] = {
      // F1..F10 never on functions 00..06, whatever the modifier; first of all.
      {false, 3, F5, 'N', kF1ToF10},
      {false, 3, F5, 'S', kF1ToF10},
      {false, 2, F2, 'G', kF1ToF10},
      {false, 0, F1, 'C', kF1ToF10},
      {false, 6, F10, 'N', kF1ToF10},
      {false, 6, VF1, 'N', nullptr},
      {false, 6, NFER, 'N', nullptr},
      {false, 7, F5, 'N', nullptr},
      {false, 7, F5, 'S', nullptr},
      {false, 7, F5, 'C', nullptr},
      {false, 7, F5, 'G', kNoGrph},
      {false, 20, VF5, 'G', kNoGrph},
      // Not with CTRL.
      {false, 8, ESC, 'C', kNoCtrl},
      {false, 8, XFER, 'C', kNoCtrl},
      {false, 8, ESC, 'S', nullptr},
      {false, 8, ESC, 'G', nullptr},
      {false, 8, ESC, 'N', nullptr},
      // Neither CTRL nor GRPH.
      {false, 8, HOME, 'C', kNoCtrlGrph},
      {false, 8, HOME, 'G', kNoCtrlGrph},
      {false, 8, HOME, 'N', nullptr},
      {false, 8, HOME, 'S', nullptr},
      // The letter keys only with CTRL.
      {false, 8, A, 'N', kCtrlOnly},
      {false, 8, A, 'S', kCtrlOnly},
      {false, 8, A, 'G', kCtrlOnly},
      {false, 8, A, 'C', nullptr},
      {false, 8, AT, 'N', kCtrlOnly},
      {false, 8, UNDERSCORE, 'S', kCtrlOnly},
      {false, 8, UNDERSCORE, 'C', nullptr},
      {false, 0, 60, 'G', kCtrlOnly},  // "^"
      {false, 0, 62, 'C', nullptr},    // "\"
      // The limit, counted with the candidate in place.
      {true, 41, A, 'C', kLimit},          // a free key at 32
      {true, 41, 60, 'C', kLimit},
      {true, 41, F6, 'N', nullptr},        // F6 is used elsewhere
      {true, 41, BS, 'G', nullptr},
      {true, 41, XFER, 'N', nullptr},      // always counted
      {true, 8, INS, 'S', nullptr},        // the function's own key with another modifier
      {true, 8, A, 'C', nullptr},          // INS was used only here
      {true, 2, A, 'C', kLimit},           // ← counts on without function 02
      {true, 26, A, 'C', kLimit},          // F6 stays with function 16
      {true, 41, A, 'S', kCtrlOnly},       // the letter rule comes before the limit
      {true, 41, ESC, 'C', kNoCtrl},
      {true, 3, F5, 'N', kF1ToF10},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.full) fill_to_the_limit(working_keys);
    std::array<KeyCode, FUNCTION_COUNT> before;
    std::memcpy(before.data(), working_keys, sizeof working_keys);
    const std::string label = "function " + std::to_string(c.n) + ", key " + std::to_string(c.b) + ", " + c.modifier;
    std::string message;
    const KeyCode result = pick(c.n, c.b, c.modifier, message);
    const KeyCode modifier = c.modifier == 'S' ? MOD_SHIFT : c.modifier == 'C' ? MOD_CTRL : c.modifier == 'G' ? MOD_GRPH : 0;
    std::array<KeyCode, FUNCTION_COUNT> after;
    std::memcpy(after.data(), working_keys, sizeof working_keys);
    if (c.refused) {
      EXPECT_EQ(message, c.refused) << label;
      EXPECT_EQ(result, 0) << label;
      EXPECT_EQ(after, before) << label << ": ESC leaves the assignment as it was";
    } else {
      EXPECT_EQ(message, "") << label;
      EXPECT_EQ(result, modifier | c.b) << label;
      before[c.n] = result;
      EXPECT_EQ(after, before) << label << ": the picker puts the code into the function's entry";
    }
  }
}

TEST_F(KeyPicker, OpenedOnShiftF6Picture) {
  bool seen = false;
  int waits = 0;
  ScriptedMachine m;
  m.on_key_wait = [&] {
    if (++waits == 4) {
      EXPECT_TRUE(screen_matches("editing/testdata/picker_shift_f6.screen"));
      seen = true;
    }
  };
  // Through the key screen, so that the picture shows it dimmed.
  m.keys("LJ\r\033\033");
  EXPECT_EQ(m.run(edit_keys), -1);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(m.script_empty());
}

TEST_F(KeyPicker, AfterARefusalPicture) {
  fill_to_the_limit(custom_data.keys);
  custom_data.keys[5] = 0;  // ↑ unused but counted: 32 still, and yellow
  ScriptedMachine m;
  int waits = 0;
  bool seen = false;
  m.on_key_wait = [&] {
    if (++waits == 13) {
      EXPECT_TRUE(screen_matches("editing/testdata/picker_refused.screen"));
      seen = true;
    }
    if (waits == 14) {  // off A again: it is still free, so white
      for (int col = 40; col < 45; ++col) EXPECT_EQ(screen_attr(key_row(A), col), ATTR_WHITE) << col;
      EXPECT_EQ(screen_attr(key_row(A + 1), 40), ATTR_SELECTED);
    }
  };
  m.keys("KKKK\r");     // function 41, no key: the picker on ESC
  m.keys("LLLLJC\r");   // CTRL+A: refused
  m.keys("J");
  m.keys("\033\033");   // nothing was changed
  EXPECT_EQ(m.run(edit_keys), -1);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(m.script_empty());
  EXPECT_EQ(unsaved_changes, 0);
}

TEST_F(KeyPicker, KeyColoursByUse) {
  working_keys[5] = 0;         // ↑: counted, used by nobody
  working_keys[8] = MOD_CTRL | A;
  working_keys[44] = 0;        // NFER: used by function 38 still
  ScriptedMachine m;
  std::vector<uint8_t> colors;
  m.on_key_wait = [&] {
    for (KeyCode b : {DEL, ESC, UP, LEFT, NFER, F1, A, KeyCode(A + 1)}) colors.push_back(screen_attr(key_row(b), key_col(b)));
    m.on_key_wait = nullptr;
  };
  m.keys("\033");
  EXPECT_EQ(pick_key(7), 0);  // function 07 opens on its DEL
  EXPECT_EQ(colors, (std::vector<uint8_t>{ATTR_SELECTED, ATTR_GREEN, ATTR_YELLOW, ATTR_GREEN, ATTR_GREEN, ATTR_WHITE,
                                          ATTR_GREEN, ATTR_WHITE}));
}

TEST_F(KeyPicker, StartValuesAndModifierKeys) {
  struct Case {
    KeyCode start;
    const char* keys;
    KeyCode result;
  };
  const Case cases[] = {
      {0, "\r", ESC},                                      // no key: ESC, NORMAL
      {MOD_SHIFT | F6, "\r", MOD_SHIFT | F6},               // opens on its own key
      {MOD_SHIFT | F6, "N\r", F6},
      {F6, "S\r", MOD_SHIFT | F6},
      {F6, "C\r", MOD_CTRL | F6},
      {0, "\tE", MOD_SHIFT | ESC},                         // E confirms as RET does
      {0, "\t\t\t\r", MOD_GRPH | ESC},
      {0, "\t\t\r\033", 0},                               // CTRL+ESC refused
      {0, "\t\t\t\t\r", ESC},                              // TAB walks round
      {0, "Q", 0},                                         // Q cancels as ESC does
      {MOD_GRPH | XFER, "\033", 0},
      {0x0300 | F6, "\r", 0x0300 | F6},                    // a modifier byte no label has: kept
      {0x0300 | F6, "\t\t\r", 0x0300 | F6},                // TAB leaves it
      {0x0300 | F6, "S\r", MOD_SHIFT | F6},                // S replaces it
      {0x0900 | F6, "\r\033", 0},                          // SHIFT+GRPH on F6: the GRPH rule
      {MOD_SHIFT, "\r", MOD_SHIFT | ESC},                  // SHIFT without a base key: on ESC
      {MOD_CTRL, "K\r", MOD_CTRL | UNDERSCORE},
  };
  for (const Case& c : cases) {
    SetUp();
    working_keys[9] = c.start;
    ScriptedMachine m;
    m.keys(c.keys);
    const KeyCode result = pick_key(9);
    EXPECT_TRUE(m.script_empty()) << std::hex << c.start << ' ' << c.keys;
    EXPECT_EQ(result, c.result) << std::hex << c.start << ' ' << c.keys;
    EXPECT_EQ(working_keys[9], result == 0 ? c.start : result) << std::hex << c.start << ' ' << c.keys;
  }
}

TEST_F(KeyPicker, ModifierLabelMarked) {
  struct Case {
    KeyCode start;
    const char* keys;
    int marked;  // column of the label in 197, or -1
  };
  const Case cases[] = {
      {0, "", 16},          {MOD_SHIFT | F6, "", 24}, {MOD_CTRL | A, "", 32}, {MOD_GRPH | XFER, "", 40},
      {0x0300 | F6, "", -1}, {0x0300 | F6, "\t", -1}, {0x0300 | F6, "G", 40}, {0, "\t", 24},
      {0, "\t\t", 32},       {0, "\t\t\t", 40},        {0, "\t\t\t\t", 16},     {MOD_CTRL | A, "N", 16},
      {MOD_GRPH, "", 40},
  };
  for (const Case& c : cases) {
    SetUp();
    working_keys[9] = c.start;
    ScriptedMachine m;
    std::vector<int> marked;
    m.on_key_wait = [&] {
      marked.clear();
      for (int col : {16, 24, 32, 40}) {
        const bool on = screen_attr(14, col) == ATTR_SELECTED;
        if (!on) {
          EXPECT_EQ(screen_attr(14, col), ATTR_WHITE);
        }
        for (int i = 0; on && i < 6; ++i) EXPECT_EQ(screen_attr(14, col + i), ATTR_SELECTED);
        if (on) marked.push_back(col);
      }
    };
    m.keys(c.keys);
    m.keys("\033");
    EXPECT_EQ(pick_key(9), 0);
    // At the last turn, one label or none.
    EXPECT_EQ(marked, c.marked < 0 ? std::vector<int>{} : std::vector<int>{c.marked}) << std::hex << c.start << ' '
                                                                                       << c.keys;
  }
}

TEST(PickerCell, NextBaseKeyCell) {
  struct Case {
    uint8_t key;
    int16_t from, to;  // grid index: base key - 1
  };
  const Case cases[] = {
      {'J', 63, 0},  {'K', 0, 63},  {'J', 7, 8},   {'K', 8, 7},  {'L', 56, 1}, {'H', 1, 56},  // X -> BS, BS -> X
      {'H', 0, 63},  {'L', 63, 0},  {'L', 0, 8},   {'H', 8, 0},  {'L', 57, 2}, {'H', 7, 62},
      {'L', 55, 63}, {'H', 63, 55}, {'X', 5, 5},   {'\t', 5, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(next_base_key_cell(c.key, c.from), c.to) << c.key << ' ' << c.from;
}

TEST(PickerCell, WalksEveryKeyOnceBothWays) {
  for (uint8_t key : {'H', 'J', 'K', 'L'}) {
    std::vector<bool> seen(64);
    int16_t k = 0;
    for (int i = 0; i < 64; ++i) {
      EXPECT_FALSE(seen[k]) << key << ' ' << k;
      seen[k] = true;
      k = next_base_key_cell(key, k);
    }
    EXPECT_EQ(k, 0) << key;
  }
}

TEST_F(KeyPicker, RefusalStaysUntilTheNextKey) {
  working_keys[3] = RET;
  ScriptedMachine m;
  std::vector<std::string> messages;
  std::vector<uint8_t> cursor;
  m.on_key_wait = [&] {
    messages.push_back(trimmed(screen_row(MESSAGE_ROW)));
    cursor.push_back(screen_attr(key_row(F1), key_col(F1)));
  };
  m.keys("JJJJJJJJJJ");  // RET -> F1
  m.keys("\r");          // refused for function 03
  m.key(0x81);           // a Japanese character's lead byte: no key of the set
  m.keys("x\r");         // refused again
  m.keys("J\r");         // F2: refused
  m.keys("\033");
  EXPECT_EQ(pick_key(3), 0);
  ASSERT_EQ(messages.size(), 17u);
  EXPECT_EQ(messages[0], kPrompt);
  EXPECT_EQ(messages[11], kF1ToF10);
  EXPECT_EQ(messages[12], kF1ToF10) << "an ignored key is no turn";
  EXPECT_EQ(messages[13], kF1ToF10);
  EXPECT_EQ(messages[14], kF1ToF10);
  EXPECT_EQ(messages[15], kPrompt) << "the next key replaces the refusal";
  EXPECT_EQ(messages[16], kF1ToF10);
  EXPECT_EQ(cursor[14], ATTR_SELECTED) << "the same key stays chosen";
  EXPECT_EQ(working_keys[3], RET);
}

TEST_F(KeyPicker, RestoresTheScreen) {
  std::memset(working_keys, 0, sizeof working_keys);
  const std::string before = screen_picture();
  for (const char* keys : {"\033", "C\r", "\r"}) {  // cancelled, refused then accepted
    ScriptedMachine m;
    m.keys(keys);
    if (keys[0] == 'C') m.keys("N\r");
    pick_key(20);
    EXPECT_TRUE(m.script_empty()) << keys;
    EXPECT_EQ(screen_picture(), before) << keys;
  }
}

}  // namespace
