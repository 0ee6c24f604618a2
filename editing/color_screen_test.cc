#include "editing/color_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "custom/custom_data.h"
#include "machine/machine.h"
#include "machine/vram.h"
#include "screen/text_screen.h"
#include "editing/editing_screens.h"
#include "testing/program_state.h"
#include "testing/screen_picture.h"
#include "testing/screen_text.h"
#include "testing/scripted_machine.h"
#include "testing/short_heap.h"

namespace {

using Colors = std::array<uint8_t, COLOR_COUNT>;
constexpr Colors kDefaults = {0xC1, 0xC9, 0xA1, 0xA5, 0xC5, 0xE1, 0xE1, 0xE5};

Colors current_colors() {
  Colors c;
  for (int i = 0; i < COLOR_COUNT; ++i) c[i] = custom_data.colors[i];
  return c;
}

void set_colors(const Colors& c) {
  for (int i = 0; i < COLOR_COUNT; ++i) custom_data.colors[i] = c[i];
}

// Colors with one item changed.
Colors with(int item, uint8_t value, Colors c = kDefaults) {
  c[static_cast<size_t>(item)] = value;
  return c;
}

// The attributes of width cells of a row, as bytes.
std::string attrs(int row, int col, int width) {
  std::string s;
  for (int c = col; c < col + width; ++c) s += static_cast<char>(screen_attr(row, c));
  return s;
}

std::string repeat(uint8_t attr, int n) { return std::string(static_cast<size_t>(n), static_cast<char>(attr)); }

class ColorScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    for (ColorRow& r : color_rows) r.selected = 0;
    draw_title(MENU_ENTRIES);
    menu = screen_picture();
  }
  // Runs the screen on the keys; the screen must leave with the last one.
  void run(ScriptedMachine& machine, const std::string& keys) {
    install_machine(&machine);  // another machine of the test may have gone
    machine.keys(keys);
    EXPECT_EQ(machine.run(edit_colors), -1) << keys;
    EXPECT_TRUE(machine.script_empty()) << keys;
  }
  void run(const std::string& keys) { run(m, keys); }
  // The screen as it waits for its first key, then ESC.
  void look_on_opening(const std::function<void()>& look) {
    ScriptedMachine each;
    int waits = 0;
    each.on_key_wait = [&] {
      if (++waits == 1) look();
    };
    run(each, "\033");
  }
  ScriptedMachine m;
  std::string menu;  // the screen under the editing screen
};

TEST_F(ColorScreen, OpensWithTheDefaults) {
  int waits = 0;
  m.on_key_wait = [&] {
    if (++waits == 1) {
      EXPECT_TRUE(screen_matches("editing/testdata/colors_open.screen"));
    }
  };
  run("\033");
  EXPECT_EQ(waits, 1) << "nothing changed: ESC asks nothing";
  EXPECT_EQ(screen_picture(), menu) << "the menu is back, attributes and all";
}

TEST_F(ColorScreen, AChangeShowsAtOnceInThePreview) {
  int waits = 0;
  m.on_key_wait = [&] {
    if (++waits == 4) {
      EXPECT_TRUE(screen_matches("editing/testdata/colors_changed.screen"));
    }
  };
  run("JLRE");  // 仮変換文節: 白, reverse, its underline kept
  EXPECT_EQ(current_colors(), with(1, 0xED));
  EXPECT_EQ(unsaved_changes, 1);
  EXPECT_EQ(screen_picture(), menu);
}

struct Case {
  const char* keys;
  Colors colors;  // CustomData.colors afterwards
  int unsaved;
  int questions;  // times the discard question was asked
};

TEST_F(ColorScreen, KeysAndCommits) {
  const Case cases[] = {
      {"L\r", with(0, 0xE1), 1, 0},
      {"LE", with(0, 0xE1), 1, 0},
      {"H\r", with(0, 0xA1), 1, 0},
      {"HHHHH\r", with(0, 0x21), 1, 0},   // 黄 back to 青
      {"HHHHHH\r", with(0, 0xE1), 1, 0},  // and before 青 comes 白
      {"JJJJJL\r", with(5, 0x21), 1, 0},  // after 白 comes 青
      {"LH\r", kDefaults, 0, 0},          // changed back: nothing to commit
      {"LLLLLLL\r", kDefaults, 0, 0},     // seven steps round
      {"RR\r", kDefaults, 0, 0},
      {"UU\r", kDefaults, 0, 0},
      {"RU\r", with(0, 0xC1 + 12), 1, 0},
      {"JJJRU\r", with(3, 0xA9), 1, 0},   // 着目文節 had reverse: now underline only
      {"\r", kDefaults, 0, 0},
      {"E", kDefaults, 0, 0},
      {"\033", kDefaults, 0, 0},
      {"Q", kDefaults, 0, 0},
      // K from item 0 is item 7, J from item 7 is item 0.
      {"KL\r", with(7, 0x25), 1, 0},
      {"KJL\r", with(0, 0xE1), 1, 0},
      {"JJJJJJJJL\r", with(0, 0xE1), 1, 0},
      // Discarding asks; Y and RET leave, N and ESC stay.
      {"L\033Y", kDefaults, 0, 1},
      {"RQ\r", kDefaults, 0, 1},
      {"L\033NE", with(0, 0xE1), 1, 1},
      {"U\033\033U\033", kDefaults, 0, 1},
      // Keys outside the sets do nothing.
      {"xX1\t\x03S[\xB1\x83L\033a\x83\xB1Ly", kDefaults, 0, 1},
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
    run(each, c.keys);
    EXPECT_EQ(current_colors(), c.colors) << c.keys;
    EXPECT_EQ(unsaved_changes, c.unsaved) << c.keys;
    EXPECT_EQ(questions, c.questions) << c.keys;
    EXPECT_EQ(screen_picture(), menu) << c.keys;
  }
}

TEST_F(ColorScreen, DefaultsAnswerOnlyToYAndN) {
  const Colors other = {0x21, 0x41, 0x61, 0x81, 0xA1, 0xC1, 0xE1, 0x2D};
  struct DCase {
    const char* keys;
    Colors colors;
    int unsaved;
  };
  const DCase cases[] = {
      {"DN\r", other, 0},
      {"D\r\033nE", other, 0},  // RET and ESC wait for Y or N
      {"D\033\ry\r", kDefaults, 1},
      {"DYE", kDefaults, 1},
      {"DY\033Y", other, 0},   // the defaults discarded after the question
      {"JJDYL\r", with(0, 0xE1), 1},  // the cursor is back on item 0
  };
  for (const DCase& c : cases) {
    SetUp();
    set_colors(other);
    ScriptedMachine each;
    std::vector<std::string> messages;
    each.on_key_wait = [&] {
      if (!message().empty()) messages.push_back(message() + " / " + screen_row(GUIDE_ROW, 0, 14));
    };
    run(each, c.keys);
    EXPECT_EQ(current_colors(), c.colors) << c.keys;
    EXPECT_EQ(unsaved_changes, c.unsaved) << c.keys;
    ASSERT_FALSE(messages.empty()) << c.keys;
    EXPECT_EQ(messages[0], "表示色全体を標準設定に変更します。よろしいですか? / Y=変更  N=取消") << c.keys;
  }
}

TEST_F(ColorScreen, DefaultsRedrawEverything) {
  set_colors({0x21, 0x41, 0x61, 0x81, 0xA1, 0xC1, 0xE1, 0x2D});
  int waits = 0;
  m.on_key_wait = [&] {
    if (++waits == 5) {
      EXPECT_TRUE(screen_matches("editing/testdata/colors_open.screen"));
    }
  };
  run("JJDY\033Y");
  EXPECT_EQ(waits, 6);
  EXPECT_EQ(unsaved_changes, 0);
}

// The guide line: the labels of the functions on F1..F5 alone, in the
// ガイド表示 colour, with blanks in the AIモード表示 colour between them.
TEST_F(ColorScreen, GuideLineShowsTheFunctionsOnF1ToF5) {
  struct GCase {
    std::vector<std::pair<int, KeyCode>> keys;  // function, key
    const char* line;                           // row 19 from column 30
  };
  const GCase cases[] = {
      {{}, "                                   ..."},
      {{{10, 14}}, " 変換                              ..."},
      {{{25, 14}, {10, 14}}, " 変換                              ..."},  // the lower function
      {{{3, 14}, {10, 14}}, "(無効)                             ..."},
      {{{10, 0x010E}, {44, 0x080F}, {23, 0x1010}}, "                                   ..."},
      {{{31, 15}, {7, 18}, {13, 16}, {43, 17}, {44, 14}},
       "部分確 (^_^;) 行削除        字削除 ..."},
  };
  for (const GCase& c : cases) {
    SetUp();
    set_colors(with(6, 0x41, with(7, 0x89)));  // red blanks, green underlined labels
    for (const auto& [function, key] : c.keys) custom_data.keys[function] = key;
    look_on_opening([&] {
      EXPECT_EQ(screen_row(19, 30, 38), c.line) << c.line;
      std::string want;
      for (int n = 0; n < 5; ++n) want += (n ? repeat(0x41, 1) : "") + repeat(0x89, 6);
      EXPECT_EQ(attrs(19, 30, 34), want) << c.line;
      EXPECT_EQ(attrs(19, 64, 4), repeat(ATTR_WHITE, 4)) << c.line;
    });
  }
}

TEST_F(ColorScreen, GuideLineOffIsBlankInTheAiModeColour) {
  custom_data.modes[6] = 0x02;  // ガイド表示 しない
  custom_data.keys[10] = 14;
  set_colors(with(6, 0x65));
  look_on_opening([] {
    EXPECT_EQ(screen_row(19, 20, 48), " R全かな @                                   ...");
    EXPECT_EQ(attrs(19, 29, 1), repeat(0x65, 1));
    EXPECT_EQ(attrs(19, 30, 34), repeat(0x65, 34));
    EXPECT_EQ(attrs(19, 64, 4), repeat(ATTR_WHITE, 4));
    EXPECT_EQ(attrs(19, 68, 12), repeat(ATTR_WHITE, 12));
  });
  // Any other value shows the guide.
  for (uint8_t value : {0x00, 0x01, 0xFF}) {
    custom_data.modes[6] = value;
    look_on_opening([] { EXPECT_EQ(screen_row(19, 30, 6), " 変換 "); });
  }
}

TEST_F(ColorScreen, ModeIndicatorFollowsTheModes) {
  struct MCase {
    uint8_t width, kind, romaji;  // modes 0, 1 and 3
    const char* text;
  };
  const MCase cases[] = {
      {0x00, 0x06, 0x01, " R全かな "},
      {0x10, 0x02, 0x00, "  半カナ "},
      {0x00, 0x00, 0x01, " R全英数 "},
      {0x10, 0x04, 0x41, " R半かな "},  // no option's byte: not 0, not 2
  };
  for (const MCase& c : cases) {
    SetUp();
    custom_data.modes[0] = c.width;
    custom_data.modes[1] = c.kind;
    custom_data.modes[3] = c.romaji;
    set_colors(with(5, 0x2D));
    look_on_opening([&] {
      EXPECT_EQ(screen_row(19, 20, 9), c.text);
      EXPECT_EQ(attrs(19, 20, 9), repeat(0x2D, 9)) << c.text;
    });
  }
}

// A stored value no colour has (blink, from a driver file): no colour set,
// drawn as stored, and rebuilt from the row once it is touched or left.
TEST_F(ColorScreen, ValueOfNoColourTakesTheKeptSelection) {
  struct BCase {
    const char* keys;
    uint8_t value;  // of item 2 afterwards
    int unsaved;
  };
  const BCase cases[] = {
      {"\r", 0xA3, 0},     // left untouched: nothing to commit
      {"JJ\r", 0xA1, 1},   // left on it: rebuilt as shown
      {"JJL\r", 0xC1, 1},
      {"JJR\r", 0xA5, 1},
      {"JJ\033Y", 0xA3, 0},
  };
  for (const BCase& c : cases) {
    run("\033");  // 変換文節 is 水 (index 4): remembered as selected
    custom_data.colors[2] = 0xA3;
    unsaved_changes = 0;
    ScriptedMachine each;
    int waits = 0;
    each.on_key_wait = [&] {
      if (++waits > 1) return;
      EXPECT_EQ(attrs(5, 24, 26), repeat(ATTR_WHITE, 26)) << "no colour of 変換文節 is set";
      EXPECT_EQ(attrs(15, 26, 36), repeat(0xA3, 36)) << "the sample as stored";
    };
    run(each, c.keys);
    EXPECT_EQ(custom_data.colors[2], c.value) << c.keys;
    EXPECT_EQ(unsaved_changes, c.unsaved) << c.keys;
    custom_data.colors[2] = 0xA1;
  }
  // On a first visit the kept selection is the first colour.
  SetUp();
  custom_data.colors[2] = 0x03;
  run("JJ\r");
  EXPECT_EQ(custom_data.colors[2], 0x21);
}

TEST_F(ColorScreen, WorksWithoutMemoryForTheSavedScreen) {
  NoMemoryForScreens short_heap;
  int waits = 0;
  m.on_key_wait = [&] {
    if (++waits == 1) {
      EXPECT_TRUE(screen_matches("editing/testdata/colors_open.screen"));
    }
  };
  run("JLRE");
  EXPECT_EQ(current_colors(), with(1, 0xED));
  EXPECT_EQ(unsaved_changes, 1);
  EXPECT_EQ(screen_row(0, 0, 22), "【表示色カスタマイズ】") << "nothing to restore: the screen stays";
  EXPECT_EQ(attrs(13, 20, 20), repeat(0xED, 20));
}

}  // namespace
