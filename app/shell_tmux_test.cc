// The program among the other programs of a terminal: the keypad under
// tmux, which sends LF for ENTER unless the application asks for its own
// sequences.
#include <gtest/gtest.h>

#include <string>

#include "testing/tmux_session.h"

namespace {

constexpr int kMessageRow = 21;

TEST(ShellTmux, TheKeypadWorksWhileTheProgramRunsAndIsGivenBack) {
  if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  TmuxSession tmux("exec " + TmuxSession::quote(KANATUNE_BINARY));
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE", 0));
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.format("#{keypad_flag}") == "1"; }));
  // ENTER of the keypad runs the menu's entry: the driver read.
  tmux.send_keys({"Down", "Down", "Down", "KPEnter"});
  ASSERT_TRUE(tmux.wait_for_text("システムファイル(NECAIK1.DRV)のパス名を入力してください。", kMessageRow));
  // Its digits and signs type their characters at the path prompt.
  tmux.send_keys({"C-u"});
  tmux.send_keys({"KP1", "KP9", "KP*", "KP-", "KP+", "KP/", "KP."});
  ASSERT_TRUE(tmux.wait_for_text("ファイル名 = 19*-+/.", 19)) << tmux.capture();
  tmux.send_keys({"Escape"});
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_exit());
  EXPECT_EQ(tmux.exit_status(), 0);
  EXPECT_EQ(tmux.format("#{keypad_flag}"), "0");
}

}  // namespace
