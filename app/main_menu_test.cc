#include "app/main_menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "dos/journal.h"
#include "machine/cell_text.h"
#include "sysfile/driver_writer.h"
#include "testing/data_files.h"
#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/program_state.h"
#include "testing/scripted_machine.h"
#include "testing/screen_picture.h"
#include "testing/screen_text.h"
#include "testing/synthetic_driver.h"
#include "testing/temp_dir.h"
#include "machine/vram.h"
#include "screen/path_prompt.h"
#include "screen/text_screen.h"

namespace {

class MainMenu : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  // The menu entry shown selected (197), or -1.
  static int highlighted() {
    for (int i = 0; i < MENU_ENTRIES; ++i) {
      if (screen_attr(3 + 2 * i, 20) == ATTR_SELECTED) return i;
    }
    return -1;
  }
  ScriptedMachine m;
};

TEST_F(MainMenu, TitleScreenLayout) {
  std::vector<std::string> rows;
  uint8_t guide_attr = 0;
  std::vector<uint16_t> row1_lines, row22_lines;  // Shift-JIS codes
  m.on_key_wait = [&] {
    for (int r = 0; r < 24; ++r) rows.push_back(screen_row(r));
    guide_attr = screen_attr(23, 0);
    for (int col = 0; col < 50; col += 2) row1_lines.push_back(word_to_sjis(vram_text(80 + col)));
    for (int col = 0; col < 78; col += 2) row22_lines.push_back(word_to_sjis(vram_text(22 * 80 + col)));
    m.on_key_wait = nullptr;
  };
  m.keys("\033");
  EXPECT_EQ(m.run(kanatune_main), 0);
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[0].substr(0, rows[0].find("  ")), "NEC AIかな漢字変換 カスタマイズユーティリティー");
  EXPECT_EQ(screen_row(0, 56, 22), "KANATUNE Version 01.01");
  EXPECT_EQ(rows[1].substr(0, 25 * 3), [] {
    std::string s;
    for (int i = 0; i < 25; ++i) s += "─";
    return s;
  }());
  EXPECT_EQ(screen_row(1, 50, 1), " ");
  EXPECT_EQ(rows[3], std::string(20, ' ') + "《 初期環境設定           》" + std::string(32, ' '));
  EXPECT_EQ(rows[17].substr(20), "《 終了                   》" + std::string(32, ' '));
  EXPECT_EQ(screen_attr(0, 0), ATTR_WHITE);
  EXPECT_EQ(screen_attr(1, 0), ATTR_LIGHT_BLUE);
  EXPECT_EQ(screen_attr(22, 77), ATTR_LIGHT_BLUE);
  EXPECT_EQ(rows[23].substr(0, 39), "↓↑=選択  RET=実行  ESC=終了  ");
  EXPECT_EQ(guide_attr, ATTR_GREEN);
  // screen_row shows this line and the frame's 0x86A3 alike; only the codes differ.
  EXPECT_EQ(row1_lines, std::vector<uint16_t>(25, 0x86A2));
  EXPECT_EQ(row22_lines, std::vector<uint16_t>(39, 0x86A2));
}

TEST_F(MainMenu, TitleScreenPicture) {
  bool seen = false;
  m.on_key_wait = [&] {
    EXPECT_TRUE(screen_matches("app/testdata/menu.screen"));
    seen = true;
    m.on_key_wait = nullptr;
  };
  m.keys("\033");
  EXPECT_EQ(m.run(kanatune_main), 0);
  EXPECT_TRUE(seen);
}

TEST_F(MainMenu, SelectionMovesRoundTheRing) {
  std::vector<int> seen;
  m.on_key_wait = [&] { seen.push_back(highlighted()); };
  m.up();                     // 0 -> 7
  m.down();                   // 7 -> 0
  m.keys("jJ");               // 1, 2
  m.key(0x0E);                // CTRL+N: 3
  m.right();                  // 4
  m.key(' ');                 // SPACE: 5
  m.keys("lk");               // 6, 5
  m.key(0x08);                // BS: 4
  m.left();                   // 3
  m.key(0x05);                // CTRL+E: 2
  m.keys("h");                // 1
  m.key(0x10);                // CTRL+P: 0
  m.key(0x02);                // CTRL+B: 7
  m.keys("x");                // ignored
  m.keys("q");
  EXPECT_EQ(m.run(kanatune_main), 0);
  const std::vector<int> expected = {0, 7, 0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0, 7, 7};
  EXPECT_EQ(seen, expected);
}

TEST_F(MainMenu, StartAndExitGiveTheConsoleBack) {
  m.console_state.function_row = true;  // 24 lines at start
  m.keys("e");
  EXPECT_EQ(m.run(kanatune_main), 0);
  EXPECT_EQ(m.output, "\033[>5h\033[>1h\033[>1l\033[>5l\x1B=6 ");
  EXPECT_TRUE(m.console_state.function_row);
  EXPECT_TRUE(m.console_state.cursor_visible);
  EXPECT_EQ(m.handle_info[0] & 0x20, 0);
  EXPECT_EQ(m.handle_info[1] & 0x20, 0);
  EXPECT_EQ(screen_row(21).substr(0, 54), "またのご利用をお待ち申しております。");
  EXPECT_EQ(screen_row(22, 0, 2), "─") << "the screen is not cleared on exit";
  EXPECT_EQ(screen_row(23), std::string(80, ' '));
}

TEST_F(MainMenu, ExitEntryRunsFromRetEscQAndE) {
  for (const char* keys : {"\033", "Q", "E", "k\r"}) {
    ScriptedMachine each;
    each.keys(keys);
    EXPECT_EQ(each.run(kanatune_main), 0) << keys;
    EXPECT_TRUE(each.script_empty());
  }
}

TEST_F(MainMenu, UnsavedChangesAskFirst) {
  std::vector<std::string> messages, guides;
  std::vector<int> selected;
  m.on_key_wait = [&] {
    if (messages.empty()) unsaved_changes = 1;
    messages.push_back(screen_row(21, 0, 60));
    guides.push_back(screen_row(23, 0, 14));
    selected.push_back(highlighted());
  };
  m.keys("\033");  // asks
  m.keys("a");     // ignored while the question waits
  m.keys("N");     // back to the menu
  m.keys("\033");  // asks again
  m.key(0x1B);     // ESC answers no
  m.keys("E");
  m.keys("Y");
  EXPECT_EQ(m.run(kanatune_main), 0);
  ASSERT_EQ(messages.size(), 7u);
  const std::string question = "変更が保存されていません。このまま終了してよろしいですか?";
  for (int i : {1, 2, 4, 6}) {
    EXPECT_EQ(messages[i].substr(0, question.size()), question) << i;
    EXPECT_EQ(guides[i], "Y=終了  N=継続") << i;
    EXPECT_EQ(selected[i], -1) << "the exit entry shows as running while it asks";
  }
  for (int i : {3, 5}) {
    EXPECT_EQ(messages[i], std::string(60, ' ')) << i;
    EXPECT_EQ(selected[i], MENU_EXIT) << "after a no the menu goes on at the exit entry";
  }
  EXPECT_EQ(screen_attr(17, 20), ATTR_RUNNING);
}

// A file given at start (dropped on kanatune.exe) is read before the first
// key, as its menu entry would read it, and its path waits at that
// entry's prompt; the menu then goes on as ever.
TEST_F(MainMenu, AFileGivenAtStartIsReadBeforeTheFirstKey) {
  TestTempDir dir;
  dir.write("NECAIK1.DRV", synthetic_driver(3));
  dir.write("MY.DAT", data_test::example_file());
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {dir / "NECAIK1.DRV", "システムファイル(DOS5.0)のカスタマイズデータを読み込みました。"},
      {dir / "MY.DAT", "カスタマイズデータを読み込みました。"},
      {dir / "NONE.DRV", "システムファイルが見つかりません。"},
      // Longer than the prompt holds: still read, but kept in no prompt.
      {std::string(57, 'A'), "システムファイルが見つかりません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    reset_program_state();
    ScriptedMachine each;
    std::string message;
    each.on_key_wait = [&] {
      if (message.empty()) message = screen_row(MESSAGE_ROW, 0, 80);
    };
    each.keys("\033");
    static std::string given;
    given = c.path;
    EXPECT_EQ(each.run([] { kanatune_main_with_file(given.c_str()); }), 0);
    EXPECT_EQ(message.substr(0, message.find_last_not_of(' ') + 1), c.message);
  }
}

// A driver whose write died after its first byte: its journal stays
// beside it, hot.
void leave_hot_journal(const std::string& path) {
  custom_data.keys[22] = MOD_CTRL | 37;
  FaultyFileSystem files;
  bool wrote = false;
  files.before_call = [&](size_t n, FileOp op) {
    if (op == FileOp::write && files.call_paths[n] == path && !wrote) {
      wrote = true;
      files.fail_next(FileOp::write, EIO);
    }
    if (wrote && op == FileOp::unlink) files.fail_next(FileOp::unlink, EIO);
  };
  store_driver_data(path.c_str(), 2);
  reset_defaults();
}

// The message row says what the command line says of a journal: one
// rolled back as the file given at start opened, which its folder would
// not let go, and one left beside the file, untrusted, that refused the
// menu's read.
TEST_F(MainMenu, TheMessageRowTellsOfAJournalRolledBackOrLeft) {
  TestTempDir dir;
  const std::string path = dir / "NECAIK1.DRV";
  const std::string journal = dir / ".NECAIK1.DRV.kanatune-journal";
  const std::string old_image = synthetic_driver(2);
  write_file(path, old_image);
  leave_hot_journal(path);
  ASSERT_EQ(access(journal.c_str(), F_OK), 0);
  forget_settled_journals();
  {
    FaultyFileSystem files;
    files.before_call = [&](size_t n, FileOp op) {
      if (op == FileOp::unlink && files.call_paths[n] == journal) files.fail_next(FileOp::unlink, EROFS);
    };
    bool seen = false;
    m.on_key_wait = [&] {
      EXPECT_TRUE(screen_matches("app/testdata/menu_journal_left.screen"));
      seen = true;
      m.on_key_wait = nullptr;
    };
    m.keys("\033");
    static std::string given;
    given = path;
    EXPECT_EQ(m.run([] { kanatune_main_with_file(given.c_str()); }), 0);
    EXPECT_TRUE(seen);
  }
  EXPECT_EQ(read_file(path), old_image);
  ASSERT_EQ(access(journal.c_str(), F_OK), 0);
  unlink(journal.c_str());

  // A folder where the journal would stand: not to be trusted, and the
  // read is refused.
  reset_program_state();
  forget_settled_journals();
  ASSERT_TRUE(std::filesystem::create_directory(journal));
  ScriptedMachine menu;
  std::string message;
  menu.on_key_wait = [&] {
    if (message.empty() && screen_row(MESSAGE_ROW, 0, 80).find_first_not_of(' ') != std::string::npos) {
      message = screen_row(MESSAGE_ROW, 0, 80);
    }
  };
  // The read entry, its path typed into the prompt, then leave.
  system_file_path[0] = '\0';
  menu.keys("JJJ\r");
  menu.console(path + "\r");
  menu.keys("\033");
  EXPECT_EQ(menu.run(kanatune_main), 0);
  EXPECT_EQ(message.substr(0, message.find_last_not_of(' ') + 1),
            "the name of the file's journal is taken by something that is no file");
  EXPECT_EQ(access(journal.c_str(), F_OK), 0);
  std::filesystem::remove(journal);
}

}  // namespace
