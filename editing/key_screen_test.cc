#include "editing/key_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "custom/custom_data.h"
#include "machine/vram.h"
#include "screen/text_screen.h"
#include "editing/editing_screens.h"
#include "testing/program_state.h"
#include "testing/scripted_machine.h"
#include "testing/screen_picture.h"
#include "testing/screen_text.h"
#include "testing/short_heap.h"

namespace {

constexpr KeyCode F3 = 16, F6 = 19, SPACE = 5, XFER = 6, A = 34;

std::array<KeyCode, FUNCTION_COUNT> committed() {
  std::array<KeyCode, FUNCTION_COUNT> keys;
  std::memcpy(keys.data(), custom_data.keys, sizeof custom_data.keys);
  return keys;
}

std::array<KeyCode, FUNCTION_COUNT> defaults() {
  std::array<KeyCode, FUNCTION_COUNT> keys;
  std::memcpy(keys.data(), default_keys, sizeof default_keys);
  return keys;
}

class KeyScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
  }
  void TearDown() override { reset_defaults(); }

  void press(char key, int times) {
    for (int i = 0; i < times; ++i) m.key(static_cast<uint8_t>(key));
  }
  // Runs the screen to its end; every scripted key must be taken.
  void run() {
    EXPECT_EQ(m.run(edit_keys), -1);
    EXPECT_TRUE(m.script_empty());
  }
  // Records, at every key the program waits for, what the user sees.
  void watch() {
    m.on_key_wait = [this] {
      messages.push_back(trimmed(screen_row(MESSAGE_ROW)));
      guides.push_back(trimmed(screen_row(GUIDE_ROW)));
      cursors.push_back(cursor());
      fields.push_back(std::vector<std::string>());
      for (int n = 0; n < FUNCTION_COUNT; ++n) fields.back().push_back(key_field(n));
    };
  }
  // The function highlighted in 197 on the key screen, or -1.
  static int cursor() {
    for (int n = 0; n < FUNCTION_COUNT; ++n) {
      if (screen_attr(n % 15 + 2, n / 15 * 27) == ATTR_SELECTED &&
          screen_attr(n % 15 + 2, n / 15 * 27 + 23) == ATTR_SELECTED)
        return n;
    }
    return -1;
  }
  static std::string key_field(int n) { return screen_row(n % 15 + 2, n / 15 * 27 + 18, 6); }

  ScriptedMachine m;
  std::vector<std::string> messages, guides;
  std::vector<int> cursors;
  std::vector<std::vector<std::string>> fields;
};

TEST_F(KeyScreen, DefaultsPicture) {
  bool seen = false;
  m.on_key_wait = [&] {
    EXPECT_TRUE(screen_matches("editing/testdata/keys_defaults.screen"));
    seen = true;
    m.on_key_wait = nullptr;
  };
  m.keys("\033");
  run();
  EXPECT_TRUE(seen);
}

TEST_F(KeyScreen, MoveModePicture) {
  bool seen = false;
  int waits = 0;
  m.on_key_wait = [&] {
    if (++waits == 6) {  // L, J, M, J, J: function 16's SHIFT+F6 over function 18
      EXPECT_TRUE(screen_matches("editing/testdata/keys_move.screen"));
      seen = true;
    }
  };
  m.keys("LJMJJ\033\033");
  run();
  EXPECT_TRUE(seen);
  EXPECT_EQ(committed(), defaults());
}

TEST_F(KeyScreen, MenuComesBackAsItWas) {
  draw_title(MENU_ENTRIES);
  const std::string menu = screen_picture();
  m.keys("N\033Y");  // a change thrown away
  run();
  EXPECT_EQ(screen_picture(), menu);
  m.keys("NE");
  run();
  EXPECT_EQ(screen_picture(), menu);
}

TEST_F(KeyScreen, WorksWithoutMemoryForTheSavedScreens) {
  NoMemoryForScreens short_heap;
  m.keys("JJJ\r");  // function 03, the picker on →
  press('K', 6);    // SPACE, function 10's key
  m.keys("\rE");
  run();
  auto want = defaults();
  want[3] = SPACE;
  want[10] = 0;
  EXPECT_EQ(committed(), want);
  EXPECT_EQ(unsaved_changes, 1);
  EXPECT_EQ(screen_row(0, 0, 24), "【操作キーカスタマイズ】") << "nothing to restore: the screen stays";
  EXPECT_EQ(screen_row(3, 16, 10), "【機能03：") << "nor under the picker";
}

TEST_F(KeyScreen, StatusLines) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, KeyCode>> keys;  // on top of no key anywhere, or the defaults
    bool cleared;
    const char* letters;
    const char* count;
  };
  const Case cases[] = {
      {"defaults", {}, false, "なし", "17"},
      {"every function cleared", {}, true, "なし", " 5"},
      {"one letter key", {{22, MOD_CTRL | 37}}, true, "あり", " 6"},
      {"an always-counted key on a function", {{0, XFER}, {1, MOD_SHIFT | XFER}}, true, "なし", " 5"},
      {"a modifier without a base key counts nothing", {{3, MOD_SHIFT}}, true, "なし", " 5"},
      {"\"_\", the last letter", {{40, MOD_CTRL | 64}}, false, "あり", "18"},
  };
  for (const Case& c : cases) {
    reset_defaults();
    if (c.cleared) std::memset(custom_data.keys, 0, sizeof custom_data.keys);
    for (auto [f, key] : c.keys) custom_data.keys[f] = key;
    std::string letters, count;
    ScriptedMachine each;
    each.on_key_wait = [&] {
      letters = screen_row(18, 16, 4);
      count = screen_row(19, 17, 2);
    };
    each.keys("\033");
    EXPECT_EQ(each.run(edit_keys), -1);
    EXPECT_EQ(letters, c.letters) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
  }
}

TEST_F(KeyScreen, StatusFollowsTheWorkingCopy) {
  std::vector<std::string> counts;
  m.on_key_wait = [&] { counts.push_back(screen_row(19, 17, 2) + screen_row(18, 16, 4)); };
  m.keys("JJN");       // function 02 loses ←, which still counts
  m.keys("JJJJJJJN");  // function 09 loses XFER, always counted too
  m.keys("JN");        // function 10 loses SPACE: one fewer
  m.keys("J\r");       // function 11: the picker
  m.key(0x06);         // CTRL+F: L
  m.keys("LLLJJJJCE");  // CTRL+D
  m.keys("\033Y");
  run();
  ASSERT_EQ(counts.size(), 27u);
  EXPECT_EQ(counts[3], "17なし");
  EXPECT_EQ(counts[11], "17なし");
  EXPECT_EQ(counts[13], "16なし");
  EXPECT_EQ(counts[25], "17あり");
  EXPECT_EQ(committed(), defaults());
}

TEST_F(KeyScreen, KeyFieldRule) {
  struct Case {
    KeyCode key;
    const char* field;
  };
  const Case cases[] = {
      {0, "      "},
      {MOD_SHIFT | F6, "@F6   "},
      {MOD_GRPH | XFER, "&XFER "},
      {MOD_CTRL | 11, "^→   "},  // a double-byte name: two columns
      {MOD_CTRL | 62, "^\\    "},
      {MOD_SHIFT | SPACE, "@SPACE"},  // six already: no blank
      {0x0300 | F6, "F6    "},        // a modifier byte of none of the marks
      {MOD_SHIFT, "@     "},          // a modifier without a base key
  };
  for (const Case& c : cases) {
    clear_screen();
    locate(5, 10);
    set_attr(ATTR_RUNNING);
    put_key_field(c.key);
    EXPECT_EQ(screen_row(5, 10, 6), c.field) << std::hex << c.key;
    EXPECT_EQ(get_col(), 16) << std::hex << c.key;
    for (int col = 10; col < 16; ++col) EXPECT_EQ(screen_attr(5, col), ATTR_RUNNING) << std::hex << c.key;
  }
}

TEST(KeyCell, NextKeyCell) {
  struct Case {
    uint8_t key;
    int16_t from, to;
  };
  const Case cases[] = {
      {'H', 0, 44},  {'L', 44, 0},  {'J', 14, 15}, {'K', 15, 14}, {'L', 31, 2},  {'H', 2, 31},
      {'J', 44, 0},  {'K', 0, 44},  {'L', 0, 15},  {'L', 15, 30}, {'L', 29, 44}, {'L', 30, 1},
      {'H', 1, 30},  {'H', 30, 15}, {'H', 15, 0},  {'J', 0, 1},   {'K', 1, 0},   {'X', 7, 7},
      {'\r', 7, 7},
  };
  for (const Case& c : cases) EXPECT_EQ(next_key_cell(c.key, c.from), c.to) << c.key << ' ' << c.from;
}

TEST(KeyCell, WalksEveryCellOnceBothWays) {
  for (uint8_t key : {'H', 'J', 'K', 'L'}) {
    std::vector<bool> seen(FUNCTION_COUNT);
    int16_t n = 0;
    for (int i = 0; i < FUNCTION_COUNT; ++i) {
      EXPECT_FALSE(seen[n]) << key << ' ' << n;
      seen[n] = true;
      n = next_key_cell(key, n);
    }
    EXPECT_EQ(n, 0) << key;
  }
}

TEST_F(KeyScreen, CountBaseKeysRebuildsTheUsage) {
  reset_defaults();
  std::memcpy(working_keys, default_keys, sizeof working_keys);
  working_keys[8] = F6;  // F6 twice and SHIFT+F6 once
  EXPECT_EQ(count_base_keys(), 17);
  EXPECT_EQ(base_key_usage[F6], 3);
  EXPECT_EQ(base_key_usage[XFER], 3);  // 09, 32 and 39: always counted adds nothing
  EXPECT_EQ(base_key_usage[9], 1);
  EXPECT_EQ(base_key_usage[A], 0);
  std::memset(working_keys, 0, sizeof working_keys);
  working_keys[0] = MOD_GRPH;
  EXPECT_EQ(count_base_keys(), 5);
  for (int k = 1; k < BASE_KEY_COUNT; ++k) EXPECT_EQ(base_key_usage[k], 0) << k;
}

TEST_F(KeyScreen, RetTakesTheKeyFromEveryOtherFunction) {
  watch();
  m.keys("JJJ\r");    // function 03, the picker on →
  press('K', 6);      // SPACE, function 10's key
  m.keys("\r");
  m.keys("JJJJJ\r");  // function 08 (no key): the picker on ESC
  press('J', 18);     // F6: function 26's, and SHIFT+F6 is function 16's
  m.keys("\r");
  m.keys("E");
  run();
  const std::vector<std::string>& after = fields.back();
  EXPECT_EQ(after[3], "SPACE ");
  EXPECT_EQ(after[10], "      ");
  EXPECT_EQ(after[8], "F6    ");
  EXPECT_EQ(after[26], "      ");
  EXPECT_EQ(after[16], "@F6   ");
  auto want = defaults();
  want[3] = SPACE;
  want[10] = 0;
  want[8] = F6;
  want[26] = 0;
  EXPECT_EQ(committed(), want);
  EXPECT_EQ(unsaved_changes, 1);
}

TEST_F(KeyScreen, RetThenEscInThePickerChangesNothing) {
  watch();
  m.keys("\rJJJ\033");  // RET never leaves; ESC only closes the picker
  m.keys("\033");       // nothing changed: no question
  run();
  EXPECT_EQ(cursors.back(), 0);
  EXPECT_EQ(guides.back(), "←↓↑→=選択  RET=変更  N=無設定  M=移動  D=標準  ESC=中止  E=終了");
  EXPECT_EQ(committed(), defaults());
  EXPECT_EQ(unsaved_changes, 0);
}

TEST_F(KeyScreen, NClearsTheFunction) {
  watch();
  m.keys("LN");  // function 15 loses TAB
  m.keys("E");
  run();
  EXPECT_EQ(fields.back()[15], "      ");
  EXPECT_EQ(cursors.back(), 15);
  auto want = defaults();
  want[15] = 0;
  EXPECT_EQ(committed(), want);
}

TEST_F(KeyScreen, MoveAcceptedOnAnotherFunction) {
  watch();
  m.keys("JJJJJJJJ");  // function 08, no key
  m.keys("MJ\r");      // onto 09: XFER is dropped, not swapped
  m.keys("E");
  run();
  EXPECT_EQ(messages[9], "移動先を指定してください。");
  EXPECT_EQ(guides[9], "←↓↑→=移動  ESC=取消  RET=決定");
  EXPECT_EQ(messages.back(), "");
  EXPECT_EQ(cursors.back(), 9) << "the cursor goes with the key";
  EXPECT_EQ(fields.back()[8], "      ");
  EXPECT_EQ(fields.back()[9], "      ");
  auto want = defaults();
  want[9] = 0;
  EXPECT_EQ(committed(), want);
  EXPECT_EQ(unsaved_changes, 1);
}

TEST_F(KeyScreen, MoveOntoItselfOrCancelledChangesNothing) {
  for (const char* keys : {"M\r", "ME", "MJJ\033", "MLLQ", "MJK\r"}) {
    SetUp();
    messages.clear();
    cursors.clear();
    fields.clear();
    ScriptedMachine each;
    each.on_key_wait = [&] {
      cursors.push_back(cursor());
      fields.push_back({key_field(0), key_field(1), key_field(2), key_field(30)});
    };
    each.keys("J");  // function 01, RET
    each.keys(keys);
    each.keys("E");
    EXPECT_EQ(each.run(edit_keys), -1) << keys;
    EXPECT_TRUE(each.script_empty()) << keys;
    EXPECT_EQ(cursors.back(), 1) << keys;
    EXPECT_EQ(fields.back(), (std::vector<std::string>{"ESC   ", "RET   ", "←    ", "      "})) << keys;
    EXPECT_EQ(committed(), defaults()) << keys;
    EXPECT_EQ(unsaved_changes, 0) << keys;
  }
}

TEST_F(KeyScreen, MoveOfAFunctionKeyOntoTheFirstSevenIsRefused) {
  custom_data.keys[20] = MOD_SHIFT | F3;
  watch();
  m.keys("LJJJJJ");  // function 20
  m.keys("MHK\r");   // onto 04: refused
  m.keys("K\r");     // onto 03: refused again
  m.keys("JJJJ");    // 07
  m.keys("E");       // E accepts like RET
  m.keys("E");
  run();
  const std::string refused = "このキーは機能00～機能06に割り当てることができません(F1～F10)。";
  ASSERT_GE(messages.size(), 14u);
  EXPECT_EQ(messages[10], refused);
  EXPECT_EQ(fields[10][4], "@F3   ") << "still marked";
  EXPECT_EQ(messages[11], "移動先を指定してください。") << "the next key replaces the refusal";
  EXPECT_EQ(fields[11][4], "BS    ") << "the refused target keeps its key";
  EXPECT_EQ(messages[12], refused);
  EXPECT_EQ(cursors.back(), 7);
  EXPECT_EQ(fields.back()[7], "@F3   ");
  EXPECT_EQ(fields.back()[20], "      ");
  auto want = defaults();
  want[7] = MOD_SHIFT | F3;
  want[20] = 0;
  EXPECT_EQ(committed(), want);
}

// The refusal's edges: function 06 is the last it guards and F1 and F10 the
// ends of the keys it guards; 07, NFER and VF1 lie outside.
TEST_F(KeyScreen, MoveRefusesF1ToF10OnFunction06AndNoFurther) {
  constexpr KeyCode NFER = 13, F1 = 14, F10 = 23, VF1 = 24;
  struct Case {
    KeyCode key;          // on function 20 before the move
    const char* to;       // from 20: H to 05, then J to 06 or JJ to 07
    int target;
    bool refused;
  } const cases[] = {
      {F1, "HJ", 6, true},          {MOD_SHIFT | F10, "HJ", 6, true}, {F3, "HJJ", 7, false},
      {MOD_SHIFT | NFER, "HJ", 6, false}, {VF1, "HJ", 6, false},
  };
  const std::string refusal = "このキーは機能00～機能06に割り当てることができません(F1～F10)。";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " onto " + std::to_string(c.target));
    reset_program_state();
    custom_data.keys[20] = c.key;
    std::vector<std::string> shown;
    ScriptedMachine each;
    each.on_key_wait = [&] { shown.push_back(trimmed(screen_row(MESSAGE_ROW))); };
    each.keys("LJJJJJ");  // function 20
    each.keys("M");
    each.keys(c.to);
    each.keys("\r");
    if (c.refused) each.keys("\033");  // the move given up: the key goes back
    each.keys("E");
    EXPECT_EQ(each.run(edit_keys), -1);
    EXPECT_TRUE(each.script_empty());
    const bool refusal_shown = std::find(shown.begin(), shown.end(), refusal) != shown.end();
    EXPECT_EQ(refusal_shown, c.refused);
    auto want = defaults();
    want[20] = c.key;
    if (!c.refused) {
      want[c.target] = c.key;
      want[20] = 0;
    }
    EXPECT_EQ(committed(), want);
  }
}

TEST_F(KeyScreen, MoveMarksTheTargetAndRestoresWhatItPasses) {
  int waits = 0;
  std::vector<uint8_t> attrs;
  std::vector<std::string> texts;
  m.on_key_wait = [&] {
    ++waits;
    if (waits >= 2 && waits <= 4) {
      attrs.push_back(screen_attr(2 + 0, 0));    // 00, the moving key's home
      attrs.push_back(screen_attr(2 + 1, 0));    // 01
      attrs.push_back(screen_attr(2 + 1, 18));
      texts.push_back(key_field(0) + "|" + key_field(1));
    }
  };
  m.keys("MJJ\033\033");  // ESC cancels the move, ESC leaves
  run();
  ASSERT_EQ(attrs.size(), 9u);
  // On 00 itself, then on 01, then on 02 with 01 given back its own key.
  EXPECT_EQ(attrs[0], ATTR_RUNNING);
  EXPECT_EQ(texts[0], "ESC   |RET   ");
  EXPECT_EQ(attrs[3], ATTR_SELECTED);
  EXPECT_EQ(attrs[4], ATTR_RUNNING);
  EXPECT_EQ(attrs[5], ATTR_RUNNING);
  EXPECT_EQ(texts[1], "      |ESC   ");
  EXPECT_EQ(attrs[6], ATTR_SELECTED);
  EXPECT_EQ(attrs[7], ATTR_WHITE);
  EXPECT_EQ(attrs[8], ATTR_WHITE);
  EXPECT_EQ(texts[2], "      |RET   ");
}

TEST_F(KeyScreen, DefaultsQuestion) {
  std::memset(custom_data.keys, 0, sizeof custom_data.keys);
  watch();
  m.keys("JJD");
  m.keys("N");   // no: nothing changes, same cursor
  m.keys("D\033");
  m.keys("Dx");  // another key is ignored while the question waits
  m.keys("\r");  // RET is yes
  m.keys("E");
  run();
  const std::string question = "操作キー全体を標準設定に変更します。よろしいですか?";
  ASSERT_EQ(messages.size(), 10u);
  EXPECT_EQ(messages[3], question);
  EXPECT_EQ(guides[3], "Y=変更  N=取消");
  EXPECT_EQ(cursors[4], 2);
  EXPECT_EQ(fields[4][0], "      ");
  EXPECT_EQ(cursors[6], 2);
  EXPECT_EQ(messages[7], question);
  EXPECT_EQ(messages[8], question);
  EXPECT_EQ(cursors[9], 0) << "yes puts the cursor on function 00";
  EXPECT_EQ(fields[9][16], "@F6   ");
  EXPECT_EQ(messages[9], "");
  EXPECT_EQ(committed(), defaults());
  EXPECT_EQ(unsaved_changes, 1);
}

TEST_F(KeyScreen, DefaultsEqualToTheRecordCommitNothing) {
  m.keys("NDYE");  // a change, undone by the defaults
  run();
  EXPECT_EQ(unsaved_changes, 0);
}

TEST_F(KeyScreen, LeavingWithEscAsksWhenChanged) {
  watch();
  m.keys("N\033");  // asks
  m.keys("J");      // ignored while the question waits
  m.keys("N");      // back to the screen, same cursor
  m.keys("Q");      // asks again
  m.keys("\033");   // ESC is no
  m.keys("\033Y");  // yes: leaves without committing
  run();
  const std::string question = "設定が変更されています。それでも終了しますか?";
  ASSERT_EQ(messages.size(), 8u);
  EXPECT_EQ(messages[2], question);
  EXPECT_EQ(guides[2], "Y=終了  N=継続");
  EXPECT_EQ(messages[4], "");
  EXPECT_EQ(cursors[4], 0);
  EXPECT_EQ(messages[5], question);
  EXPECT_EQ(messages[7], question);
  EXPECT_EQ(committed(), defaults());
  EXPECT_EQ(unsaved_changes, 0);
}

TEST_F(KeyScreen, EscWithRetAsYesAndEWithoutChange) {
  m.keys("N\033\r");  // RET answers yes
  run();
  EXPECT_EQ(committed(), defaults());
  m.keys("E");  // nothing changed: unsaved_changes untouched
  unsaved_changes = 0;
  run();
  EXPECT_EQ(unsaved_changes, 0);
  unsaved_changes = 1;
  m.keys("E");
  run();
  EXPECT_EQ(unsaved_changes, 1) << "E with no change leaves the flag as it is";
}

TEST_F(KeyScreen, ArrowKeysAndAliasesMoveTheCursor) {
  watch();
  m.down();       // 1
  m.right();      // 16
  m.key(0x0E);    // CTRL+N: 17
  m.key(' ');     // SPACE: 32
  m.key(0x08);    // BS: 17
  m.up();         // 16
  m.key(0x05);    // CTRL+E: 15
  m.left();       // 0
  m.key(0x02);    // CTRL+B: 44
  m.keys("xy");   // ignored
  m.key(0xA6);    // a half-width katakana: ignored
  m.key('q');
  run();
  EXPECT_EQ(cursors, (std::vector<int>{0, 1, 16, 17, 32, 17, 16, 15, 0, 44, 44, 44, 44}));
}

}  // namespace
