// The data file commands in the real program, in a real terminal.
#include <gtest/gtest.h>

#include <string>

#include "testing/data_files.h"
#include "testing/screen_text.h"
#include "testing/tmux_session.h"

namespace {

constexpr int kMessageRow = 21;

class DataTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  }
  // Runs the menu entry `steps` below the one selected and waits for its
  // path prompt.
  static void open_entry(TmuxSession& tmux, int steps, const char* direction = "Down") {
    for (int i = 0; i < steps; ++i) tmux.send_keys({direction});
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("データファイルのパス名を入力してください。", kMessageRow));
  }
};

TEST_F(DataTmux, WritesADataFileAndReadsItBack) {
  TmuxSession tmux(TmuxSession::quote(KANATUNE_BINARY));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0));
  const std::string path = tmux.dir() + "/SAVED.DAT";
  ASSERT_LE(path.size(), 56u);

  // Write: a new file, no question.
  open_entry(tmux, 6);
  tmux.send_text(path);
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("データファイルに書き込みました。", kMessageRow));
  EXPECT_EQ(tmux.read_file("SAVED.DAT"), data_test::example_file());

  // Write again: the question, declined.
  open_entry(tmux, 0);
  tmux.send_keys({"Enter"});  // the path offered is the last one
  ASSERT_TRUE(tmux.wait_for_text("書き込んでよろしいですか?", kMessageRow));
  tmux.send_keys({"n"});
  ASSERT_TRUE(tmux.wait_for_text("RET=実行  ESC=終了", 23));  // back in the menu
  EXPECT_NE(tmux.row(kMessageRow).find("書き込んでよろしいですか?"), std::string::npos);
  EXPECT_EQ(tmux.read_file("SAVED.DAT"), data_test::example_file());

  // Read it back, once as written and once with a wrong line added.
  open_entry(tmux, 1, "Up");
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("カスタマイズデータを読み込みました。", kMessageRow));

  tmux.write_file("SAVED.DAT", data_test::example_file() + to_sjis("一括確定 = F11\r\n"));
  open_entry(tmux, 0);
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text(
      "ファイル中に誤りがあります(個数=1, 先頭行=71)。無視して処理を続行しました。", kMessageRow));

  tmux.send_keys({"Escape"});  // nothing unsaved: no question
  ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
  EXPECT_EQ(tmux.exit_status(), 0);
}

}  // namespace
