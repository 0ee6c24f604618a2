// A path typed into the real prompt, in a real terminal, the way a user of
// a POSIX system types it: in lower case, through a Japanese directory name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/synthetic_driver.h"
#include "testing/tmux_session.h"

namespace {

TEST(PathPromptTmux, LowerCaseAndJapaneseDirectoryFindTheFile) {
  if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  TmuxSession tmux(TmuxSession::quote(KANATUNE_BINARY));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0));

  std::filesystem::create_directories(tmux.dir() + "/Pc98/日本語");
  tmux.write_file("Pc98/日本語/NecAik1.drv", synthetic_driver(0));
  // From the directory the program runs in: a path from the root would
  // hold the tests' temporary directory, whose length is not the test's.
  const std::string typed = "pc98/日本語/necaik1.drv";

  for (int i = 0; i < 3; ++i) tmux.send_keys({"Down"});
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("のパス名を入力してください。", 21));
  tmux.send_text(typed);
  std::string shown;
  for (char c : typed) shown += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  ASSERT_TRUE(tmux.wait_for_text("ファイル名 = " + shown, 19)) << tmux.capture();
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("システムファイル(DOS3.3C)のカスタマイズデータを読み込みました。", 21))
      << tmux.capture();

  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_exit());
  EXPECT_EQ(tmux.exit_status(), 0);
}

}  // namespace
