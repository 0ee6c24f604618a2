#include "editing/mode_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "custom/custom_data.h"
#include "machine/vram.h"
#include "screen/text_screen.h"
#include "editing/editing_screens.h"
#include "testing/program_state.h"
#include "testing/screen_picture.h"
#include "testing/screen_text.h"
#include "testing/scripted_machine.h"
#include "testing/short_heap.h"

namespace {

using Modes = std::array<uint8_t, MODE_COUNT>;
constexpr Modes kDefaults = {0x00, 0x06, 0x00, 0x01, 0x01, 0x03, 0x00, 0x4C};

Modes current_modes() {
  Modes m;
  for (int i = 0; i < MODE_COUNT; ++i) m[i] = custom_data.modes[i];
  return m;
}

void set_modes(const Modes& m) {
  for (int i = 0; i < MODE_COUNT; ++i) custom_data.modes[i] = m[i];
}

class ModeScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    for (ModeRow& r : mode_rows) r.selected = 0;
    draw_title(MENU_ENTRIES);
    menu = screen_picture();
  }
  // Runs the screen on the keys; the screen must leave with the last one.
  void run(const std::string& keys) {
    m.keys(keys);
    EXPECT_EQ(m.run(edit_modes), -1);
    EXPECT_TRUE(m.script_empty()) << keys;
  }
  ScriptedMachine m;
  std::string menu;  // the screen under the editing screen
};

TEST_F(ModeScreen, OpensWithTheDefaults) {
  int waits = 0;
  m.on_key_wait = [&] {
    if (++waits == 1) {
      EXPECT_TRUE(screen_matches("editing/testdata/modes_open.screen"));
    }
  };
  run("\033");
  EXPECT_EQ(waits, 1) << "nothing changed: ESC asks nothing";
  EXPECT_EQ(screen_picture(), menu) << "the menu is back, attributes and all";
}

TEST_F(ModeScreen, AChangeMovesTheSetMarkAndTheCursor) {
  int waits = 0;
  m.on_key_wait = [&] {
    if (++waits == 8) {
      EXPECT_TRUE(screen_matches("editing/testdata/modes_changed.screen"));
    }
  };
  run("JLJJJJHE");  // カタカナ, then ２ for 同音語表示
  EXPECT_EQ(waits, 8);
  EXPECT_EQ(current_modes(), (Modes{0x00, 0x02, 0x00, 0x01, 0x01, 0x02, 0x00, 0x4C}));
  EXPECT_EQ(unsaved_changes, 1);
  EXPECT_EQ(screen_picture(), menu);
}

struct Case {
  const char* keys;
  Modes modes;   // CustomData.modes afterwards
  int unsaved;   // unsaved_changes afterwards
  int questions; // times the discard question was asked
};

TEST_F(ModeScreen, KeysAndCommits) {
  const Case cases[] = {
      {"L\r", {0x10, 0x06, 0x00, 0x01, 0x01, 0x03, 0x00, 0x4C}, 1, 0},
      {"LE", {0x10, 0x06, 0x00, 0x01, 0x01, 0x03, 0x00, 0x4C}, 1, 0},
      {"H\r", {0x10, 0x06, 0x00, 0x01, 0x01, 0x03, 0x00, 0x4C}, 1, 0},  // two options: H toggles too
      {"LL\r", kDefaults, 0, 0},                                        // back to the start: nothing
      {"HHE", kDefaults, 0, 0},
      {"\r", kDefaults, 0, 0},
      {"E", kDefaults, 0, 0},
      {"\033", kDefaults, 0, 0},
      {"Q", kDefaults, 0, 0},
      // 同音語表示 stands on ３ (index 4): four H reach 直接, the fifth wraps to ９.
      {"JJJJJHHHHH\r", {0x00, 0x06, 0x00, 0x01, 0x01, 0x09, 0x00, 0x4C}, 1, 0},
      {"JJJJJHHHHHL\r", {0x00, 0x06, 0x00, 0x01, 0x01, 0xFF, 0x00, 0x4C}, 1, 0},
      {"JJJJJLLLLLL\r", {0x00, 0x06, 0x00, 0x01, 0x01, 0x09, 0x00, 0x4C}, 1, 0},
      {"JJJJJLLLLLLL\r", {0x00, 0x06, 0x00, 0x01, 0x01, 0xFF, 0x00, 0x4C}, 1, 0},
      {"JLLL\r", kDefaults, 0, 0},  // three options round
      // K from item 0 is item 7, J from item 7 is item 0.
      {"KL\r", {0x00, 0x06, 0x00, 0x01, 0x01, 0x03, 0x00, 0x58}, 1, 0},
      {"KJL\r", {0x10, 0x06, 0x00, 0x01, 0x01, 0x03, 0x00, 0x4C}, 1, 0},
      {"JJJJJJJJL\r", {0x10, 0x06, 0x00, 0x01, 0x01, 0x03, 0x00, 0x4C}, 1, 0},
      {"KKL\r", {0x00, 0x06, 0x00, 0x01, 0x01, 0x03, 0x02, 0x4C}, 1, 0},
      // Discarding asks; Y and RET leave, N and ESC stay.
      {"L\033Y", kDefaults, 0, 1},
      {"LQ\r", kDefaults, 0, 1},
      {"L\033NE", {0x10, 0x06, 0x00, 0x01, 0x01, 0x03, 0x00, 0x4C}, 1, 1},
      {"L\033\033L\033", kDefaults, 0, 1},  // back at the start after the no: no question
      // Keys outside the set and answers outside the question's set do nothing.
      {"xX1\t\x03\xB1\x83L\033a\x83\xB1Ly", kDefaults, 0, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    ScriptedMachine each;
    int questions = 0;
    bool asking = false;
    each.on_key_wait = [&] {
      const bool now = message() == "設定が変更されています。それでも終了しますか?" &&
                       screen_row(GUIDE_ROW, 0, 14) == "Y=終了  N=継続";
      if (now && !asking) ++questions;
      asking = now;
    };
    each.keys(c.keys);
    EXPECT_EQ(each.run(edit_modes), -1) << c.keys;
    EXPECT_TRUE(each.script_empty()) << c.keys;
    EXPECT_EQ(current_modes(), c.modes) << c.keys;
    EXPECT_EQ(unsaved_changes, c.unsaved) << c.keys;
    EXPECT_EQ(questions, c.questions) << c.keys;
    EXPECT_EQ(screen_picture(), menu) << c.keys;
  }
}

TEST_F(ModeScreen, DefaultsOnlyAfterYesAndOnlyCommittedOnLeaving) {
  const Modes other = {0x10, 0x00, 0x01, 0x00, 0x00, 0xFF, 0x02, 0x58};
  struct DCase {
    const char* keys;
    Modes modes;
    int unsaved;
  };
  const DCase cases[] = {
      {"DN\r", other, 0},        // no: nothing changes
      {"D\033\r", other, 0},
      {"DxjN\r", other, 0},      // other keys wait
      {"DY\r", kDefaults, 1},
      {"D\rE", kDefaults, 1},
      {"DY\033Y", other, 0},     // the defaults discarded after the question
      {"JJDYL\r", {0x10, 0x06, 0x00, 0x01, 0x01, 0x03, 0x00, 0x4C}, 1},  // the cursor is back on item 0
  };
  for (const DCase& c : cases) {
    SetUp();
    set_modes(other);
    ScriptedMachine each;
    std::vector<std::string> questions;
    each.on_key_wait = [&] {
      if (!message().empty()) questions.push_back(message() + " / " + screen_row(GUIDE_ROW, 0, 14));
    };
    each.keys(c.keys);
    EXPECT_EQ(each.run(edit_modes), -1) << c.keys;
    EXPECT_TRUE(each.script_empty()) << c.keys;
    EXPECT_EQ(current_modes(), c.modes) << c.keys;
    EXPECT_EQ(unsaved_changes, c.unsaved) << c.keys;
    ASSERT_FALSE(questions.empty()) << c.keys;
    EXPECT_EQ(questions[0], "環境全体を標準設定に変更します。よろしいですか? / Y=変更  N=取消") << c.keys;
  }
}

TEST_F(ModeScreen, DefaultsRedrawEveryItem) {
  set_modes({0x10, 0x00, 0x01, 0x00, 0x00, 0xFF, 0x02, 0x58});
  int waits = 0;
  m.on_key_wait = [&] {
    // After D and Y on item 3: the defaults, the cursor on item 0.
    if (++waits == 6) {
      EXPECT_TRUE(screen_matches("editing/testdata/modes_open.screen"));
    }
  };
  run("JJJDY\033Y");
  EXPECT_EQ(unsaved_changes, 0);
}

// A byte no option has (from a driver file): no option is shown set, the
// cursor falls on the kept selection, and leaving takes that option.
TEST_F(ModeScreen, ValueOfNoOptionTakesTheKeptSelection) {
  custom_data.modes[1] = 0x00;  // 英数, index 2: remembered as selected
  run("\033");
  custom_data.modes[1] = 0x04;

  std::vector<std::string> attrs;  // of ひらがな, カタカナ, 英数 on row 5
  m.on_key_wait = [&] {
    attrs.push_back({static_cast<char>(screen_attr(5, 24)), static_cast<char>(screen_attr(5, 34)),
                     static_cast<char>(screen_attr(5, 44))});
  };
  run("JK\033N\r");
  const std::string W(1, char(ATTR_WHITE)), S(1, char(ATTR_SELECTED)), R(1, char(ATTR_SET));
  ASSERT_EQ(attrs.size(), 5u);
  EXPECT_EQ(attrs[0], W + W + W) << "no option of 入力文字種 is set";
  EXPECT_EQ(attrs[1], W + W + S) << "the cursor on the option kept from the last visit";
  EXPECT_EQ(attrs[2], W + W + R);
  EXPECT_EQ(custom_data.modes[1], 0x00);
  EXPECT_EQ(unsaved_changes, 1);
}

TEST_F(ModeScreen, ValueOfNoOptionOnAFirstVisit) {
  struct VCase {
    const char* keys;
    uint8_t value;  // of 同音語表示 afterwards
    int unsaved;
  };
  const VCase cases[] = {
      {"\r", 0xFF, 1},      // the first option
      {"JJJJJH\r", 0x09, 1},  // before the first, the last
      {"\033Y", 0x0A, 0},   // asked, then discarded
  };
  for (const VCase& c : cases) {
    SetUp();
    custom_data.modes[5] = 0x0A;
    int questions = 0;
    ScriptedMachine each;
    each.on_key_wait = [&] { questions += message().empty() ? 0 : 1; };
    each.keys(c.keys);
    EXPECT_EQ(each.run(edit_modes), -1) << c.keys;
    EXPECT_TRUE(each.script_empty()) << c.keys;
    EXPECT_EQ(custom_data.modes[5], c.value) << c.keys;
    EXPECT_EQ(unsaved_changes, c.unsaved) << c.keys;
    EXPECT_EQ(questions, c.unsaved ? 0 : 1) << c.keys;
  }
}

TEST_F(ModeScreen, SelectionsLastForTheRun) {
  run("JLE");  // カタカナ committed
  reset_modes();
  custom_data.modes[1] = 0x04;
  run("E");    // falls back on カタカナ
  EXPECT_EQ(custom_data.modes[1], 0x02);
}

TEST_F(ModeScreen, WorksWithoutMemoryForTheSavedScreen) {
  NoMemoryForScreens short_heap;
  int waits = 0;
  m.on_key_wait = [&] {
    if (++waits == 1) {
      EXPECT_TRUE(screen_matches("editing/testdata/modes_open.screen"));
    }
  };
  run("JLJJJJHE");
  EXPECT_EQ(current_modes(), (Modes{0x00, 0x02, 0x00, 0x01, 0x01, 0x02, 0x00, 0x4C}));
  EXPECT_EQ(unsaved_changes, 1);
  EXPECT_EQ(screen_row(0, 0, 16), "【初期環境設定】") << "nothing to restore: the screen stays";
  EXPECT_EQ(screen_row(5, 24, 8), "ひらがな");
  EXPECT_EQ(screen_attr(5, 34), ATTR_SET);
}

}  // namespace
