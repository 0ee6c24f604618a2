// The program among the other programs of a terminal: the keypad under
// tmux, which sends LF for ENTER unless the application asks for its own
// sequences.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/disk_images.h"
#include "testing/files.h"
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

// A locale that is not installed: the screen in UTF-8 all the same, and the
// warning, which the picture covered, said again below it at the end.
TEST(ShellTmux, TheLocaleWarningIsNotLostUnderThePicture) {
  if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  TmuxSession tmux("LC_ALL=xx_XX.UTF-8 exec " + TmuxSession::quote(KANATUNE_BINARY));
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0));
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_exit());
  EXPECT_EQ(tmux.exit_status(), 0);
  EXPECT_TRUE(tmux.wait_for_text("kanatune: the locale xx_XX.UTF-8 is not installed; the C locale (UTF-8) is used"))
      << tmux.capture();
}

// The demo: a folder made where scripts/run is called, with a driver, a
// data file and a floppy image holding the driver, which the menu reads.
TEST(ShellTmux, TheDemoHasADriverADataFileAndAnImageToRead) {
  if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  const std::string build = std::filesystem::path(KANATUNE_BINARY).parent_path().string();
  TmuxSession tmux("KANATUNE_RUN_BUILD=" + TmuxSession::quote(build) + " exec bash " +
                   TmuxSession::quote(std::string(KANATUNE_SOURCE_DIR) + "/scripts/run") + " --demo");
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE", 0));
  tmux.send_keys({"Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.wait_for_text("のパス名を入力してください。", kMessageRow));
  tmux.send_keys({"C-u"});
  tmux.send_text("DEMO.DRV");
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("システムファイル(DOS5.0)のカスタマイズデータを読み込みました。", kMessageRow))
      << tmux.capture();
  tmux.send_keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.wait_for_text("のパス名を入力してください。", kMessageRow));
  tmux.send_keys({"C-u"});
  tmux.send_text("DEMO.DAT");
  tmux.send_keys({"Enter"});
  // The row of the driver's message is cleared by the keys since.
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.row(kMessageRow).rfind("カスタマイズデータを読み込みました。", 0) == 0; }))
      << tmux.capture();
  // The image named alone: its one driver.
  tmux.send_keys({"Up", "Up", "Enter"});
  ASSERT_TRUE(tmux.wait_for_text("のパス名を入力してください。", kMessageRow));
  tmux.send_keys({"C-u"});
  tmux.send_text("DEMO.FDI");
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("システムファイル(DOS5.0)のカスタマイズデータを読み込みました。", kMessageRow))
      << tmux.capture();
  tmux.send_keys({"Escape"});  // all read, nothing unsaved: no question
  ASSERT_TRUE(tmux.wait_for_exit());
  EXPECT_EQ(tmux.exit_status(), 0);
  const std::string demo = tmux.dir() + "/kanatune-demo";
  EXPECT_TRUE(std::filesystem::exists(demo + "/DEMO.DRV"));
  // mtools and fsck.fat see the image as the emulator would: a sound
  // floppy whose NECAIK1.DRV is DEMO.DRV byte for byte.
  if (run_tool("mtype -V") != 0) GTEST_SKIP() << "no mtools to judge the image";
  EXPECT_EQ(mtype(demo + "/DEMO.FDI", 4096, "/NECAIK1.DRV"), read_file(demo + "/DEMO.DRV"));
  std::string report;
  EXPECT_EQ(fsck_volume(demo + "/DEMO.FDI", 4096, 77 * 2 * 8 * 1024, &report), 0) << report;
}

}  // namespace
