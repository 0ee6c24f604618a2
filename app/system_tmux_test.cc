// The system file commands in the real program, in a real terminal.
#include <gtest/gtest.h>

#include <string>

#include "custom/custom_data.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/disk_images.h"
#include "testing/synthetic_driver.h"
#include "testing/tmux_session.h"

namespace {

constexpr int kMessageRow = 21;
constexpr int kDos50 = 3;

class SystemTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  }
  void TearDown() override { reset_defaults(); }

  // Runs the menu entry `steps` away from the one selected and waits for
  // its path prompt.
  static void open_entry(TmuxSession& tmux, int steps, const char* direction = "Down") {
    for (int i = 0; i < steps; ++i) tmux.send_keys({direction});
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("システムファイル(NECAIK1.DRV)のパス名を入力してください。",
                                   kMessageRow));
  }
  // What this process writes from custom_data into a fresh file of the build.
  std::string written_here() {
    const std::string path = scratch.file("NECAIK1.DRV");
    write_file(path, synthetic_driver(kDos50));
    EXPECT_EQ(store_driver_data(path.c_str(), kDos50), DRIVER_OK);
    return read_file(path);
  }
  TempDir scratch;
};

TEST_F(SystemTmux, WritesAndReadsADriver) {
  reset_defaults();
  const std::string defaults = written_here();
  custom_data.keys[22] = MOD_CTRL | 37;  // CTRL + D: the letter layout
  custom_data.modes[7] = 0x58;
  const std::string letters = written_here();

  TmuxSession tmux(TmuxSession::quote(KANATUNE_BINARY));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0));
  const std::string path = tmux.dir() + "/NECAIK1.DRV";
  ASSERT_LE(path.size(), 56u);
  tmux.write_file("NECAIK1.DRV", synthetic_driver(kDos50));

  // The program's defaults into an untouched driver.
  open_entry(tmux, 4);
  tmux.send_text(path);
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("システムファイル(DOS5.0)を変更します。よろしいですか?", kMessageRow));
  tmux.send_keys({"y"});
  ASSERT_TRUE(tmux.wait_for_text("カスタマイズデータを書き込みました。", kMessageRow));
  EXPECT_EQ(tmux.read_file("NECAIK1.DRV"), defaults);

  // A driver in the letter layout read in and written back unchanged.
  tmux.write_file("NECAIK1.DRV", letters);
  open_entry(tmux, 1, "Up");
  tmux.send_keys({"Enter"});  // the path offered is the last one
  ASSERT_TRUE(tmux.wait_for_text("システムファイル(DOS5.0)のカスタマイズデータを読み込みました。",
                                 kMessageRow));
  open_entry(tmux, 1);
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("よろしいですか?", kMessageRow));
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("カスタマイズデータを書き込みました。", kMessageRow));
  EXPECT_EQ(tmux.read_file("NECAIK1.DRV"), letters);

  tmux.send_keys({"Escape"});  // nothing unsaved: no question
  ASSERT_TRUE(tmux.wait_for_exit());
  EXPECT_EQ(tmux.exit_status(), 0);
}

// A file-size limit that the first blocks of a write stay below and the
// colour bytes lie above: the write fails in the middle, the program goes
// on and the driver is byte for byte as it was.
TEST_F(SystemTmux, AWriteThatFailsInTheMiddleLeavesTheDriver) {
  // 24 blocks is 12 KiB or 24 KiB, as the shell counts them: above the
  // hook site of the build, below its colour bytes.
  static_assert(0x232D + 3 < 12 * 1024 && 24 * 1024 < 0x7446);
  TmuxSession tmux("ulimit -f 24 && exec " + TmuxSession::quote(KANATUNE_BINARY));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0));
  const std::string path = tmux.dir() + "/NECAIK1.DRV";
  ASSERT_LE(path.size(), 56u);
  const std::string image = synthetic_driver(kDos50);
  tmux.write_file("NECAIK1.DRV", image);

  open_entry(tmux, 4);
  tmux.send_text(path);
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("システムファイル(DOS5.0)を変更します。よろしいですか?", kMessageRow));
  tmux.send_keys({"y"});
  ASSERT_TRUE(tmux.wait_for_text("書き込みに失敗しました。", kMessageRow)) << tmux.capture();
  EXPECT_EQ(first_difference(tmux.read_file("NECAIK1.DRV"), image), -1);

  tmux.send_keys({"Escape"});  // still running, nothing unsaved
  ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
  EXPECT_EQ(tmux.exit_status(), 0);
}

// The driver inside an emulator's disk image, typed as IMAGE::PATH at the
// prompt: read, a key changed on the key screen, written back, and the
// image read by mtools.
TEST_F(SystemTmux, PatchesTheDriverInADiskImage) {
  if (run_tool("mtype -V") != 0) GTEST_SKIP() << "no mtools";
  reset_defaults();
  const std::string defaults = written_here();
  custom_data.keys[22] = MOD_CTRL | 37;  // CTRL + D
  const std::string expected_path = scratch.file("EXPECTED.DRV");
  write_file(expected_path, defaults);
  ASSERT_EQ(store_driver_data(expected_path.c_str(), kDos50), DRIVER_OK);
  const std::string expected = read_file(expected_path);
  reset_defaults();

  TmuxSession tmux(TmuxSession::quote(KANATUNE_BINARY));
  ASSERT_TRUE(tmux.started());
  const TestHdi hdi = make_test_hdi(tmux.dir() + "/DISK.HDI", {{"/DOS/NECAIK1.DRV", defaults}});
  const std::string before = read_file(hdi.path);
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0));

  open_entry(tmux, 3);
  tmux.send_text("DISK.HDI::\\DOS\\NECAIK1.DRV");
  ASSERT_TRUE(tmux.wait_for_text("DISK.HDI::\\DOS\\NECAIK1.DRV", 19)) << tmux.capture();
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("システムファイル(DOS5.0)のカスタマイズデータを読み込みました。", kMessageRow))
      << tmux.capture();

  // CTRL + D on function 22, through the key picker.
  tmux.send_keys({"Up", "Up", "Enter"});
  ASSERT_TRUE(tmux.wait_for_text("【操作キーカスタマイズ】", 0)) << tmux.capture();
  tmux.send_keys({"Right"});
  for (int i = 0; i < 7; ++i) tmux.send_keys({"Down"});
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("【機能22：辞書切替】", 3)) << tmux.capture();
  for (int i = 0; i < 4; ++i) tmux.send_keys({"Right"});
  for (int i = 0; i < 4; ++i) tmux.send_keys({"Down"});
  tmux.send_keys({"c", "Enter"});
  ASSERT_TRUE(tmux.wait_for_text("^D", 9)) << tmux.capture();
  tmux.send_keys({"e"});
  ASSERT_TRUE(tmux.wait_for_text("《 初期環境設定           》", 3)) << tmux.capture();

  open_entry(tmux, 3);
  tmux.send_keys({"Enter"});  // the path offered is the one read
  ASSERT_TRUE(tmux.wait_for_text("システムファイル(DOS5.0)を変更します。よろしいですか?", kMessageRow))
      << tmux.capture();
  tmux.send_keys({"y"});
  ASSERT_TRUE(tmux.wait_for_text("カスタマイズデータを書き込みました。", kMessageRow)) << tmux.capture();

  EXPECT_EQ(mtype(hdi.path, hdi.volume_offset, "/DOS/NECAIK1.DRV"), expected);
  EXPECT_EQ(count_differences(before, read_file(hdi.path)), count_differences(defaults, expected));
  std::string report;
  EXPECT_EQ(fsck_volume(hdi.path, hdi.volume_offset, hdi.volume_size, &report), 0) << report;

  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
  EXPECT_EQ(tmux.exit_status(), 0);
}

}  // namespace

// kanatune FILE, as a file manager runs it: the file read as the read
// entries read it, its message on the menu, its name in the write prompts.
class OpenWithTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  }
  TempDir scratch;
};

TEST_F(OpenWithTmux, ADriverOrADataFileNamedAlone) {
  const std::string driver = scratch.file("NECAIK1.DRV");
  write_file(driver, synthetic_driver(kDos50));
  ASSERT_LE(driver.size(), 56u);
  {
    TmuxSession tmux(TmuxSession::quote(KANATUNE_BINARY) + " " + TmuxSession::quote(driver));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for_text("システムファイル(DOS5.0)のカスタマイズデータを読み込みました。", kMessageRow));
    // The write entry, four below the first, offers the file's name.
    for (int i = 0; i < 4; ++i) tmux.send_keys({"Down"});
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("システムファイル(NECAIK1.DRV)のパス名を入力してください。", kMessageRow));
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("システムファイル(DOS5.0)を変更します。よろしいですか?", kMessageRow));
    tmux.send_keys({"n"});
    tmux.send_keys({"Escape"});
    ASSERT_TRUE(tmux.wait_for_exit());
  }
  const std::string data = scratch.file("MY.DAT");
  write_file(data, "[KANATUNE 01.01]\r\n[MODE]\r\n");
  TmuxSession tmux(TmuxSession::quote(KANATUNE_BINARY) + " " + TmuxSession::quote(data));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("カスタマイズデータを読み込みました。", kMessageRow));
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_exit());
}
