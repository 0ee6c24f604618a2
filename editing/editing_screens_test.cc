// The editing screens reached from the main menu: what they commit is what
// the exit entry guards and what the files written afterwards hold.
#include "editing/editing_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_menu.h"
#include "editing/color_screen.h"
#include "editing/mode_screen.h"
#include "testing/data_files.h"
#include "testing/screen_picture.h"
#include "testing/screen_text.h"
#include "testing/scripted_machine.h"

namespace {

class EditingFromTheMenu : public data_test::DataFixture {
 protected:
  void SetUp() override {
    DataFixture::SetUp();
    for (ModeRow& r : mode_rows) r.selected = 0;
    for (ColorRow& r : color_rows) r.selected = 0;
  }
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(EditingFromTheMenu, CommitsAreAskedForAtExitAndReachTheDataFile) {
  const std::string path = dir / "SAVED.DAT";
  ScriptedMachine m;
  std::vector<std::string> pictures, messages;
  m.on_key_wait = [&] {
    pictures.push_back(screen_picture());
    messages.push_back(screen_row(MESSAGE_ROW, 0, 57));
    if (pictures.size() == 1) {
      EXPECT_TRUE(screen_matches("app/testdata/menu.screen"));
    }
  };
  m.keys("\rL\r");       // 初期環境設定: 入力文字幅 半角, committed
  m.keys("JJ\rL\r");     // 表示色カスタマイズ: 入力文字 白, committed
  m.keys("\033");        // asks
  m.keys("xN");          // x waits; N stays in the program
  m.keys("K\r");         // データファイル書き込み
  m.console(path + "\r");
  m.keys("\033");        // saved: no question
  EXPECT_EQ(m.run(kanatune_main), 0);
  EXPECT_TRUE(m.script_empty());

  ASSERT_EQ(pictures.size(), 14u);
  EXPECT_EQ(pictures[3], pictures[0]) << "the menu is back as it was";
  EXPECT_EQ(pictures[8], pictures[5]) << "the menu is back as it was";
  const std::string question = "変更が保存されていません。このまま終了してよろしいですか?";
  EXPECT_EQ(messages[9], question);
  EXPECT_EQ(messages[10], question) << "a key outside the answers waits";
  EXPECT_NE(pictures[11].find("|                    《 終了                   》|"), std::string::npos);
  EXPECT_EQ(unsaved_changes, 0);
  std::string want = data_test::example_file();
  want = replaced(want, to_sjis("入力文字幅 = 全角"), to_sjis("入力文字幅 = 半角"));
  want = replaced(want, to_sjis("入力文字 = 黄\r\n"), to_sjis("入力文字 = 白\r\n"));
  EXPECT_EQ(read_file(path), want);
}

}  // namespace
