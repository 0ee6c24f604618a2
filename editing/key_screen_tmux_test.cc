// The operation key screen and the key picker in the real program, in a
// real terminal, up to a driver written with what they committed.
#include <gtest/gtest.h>

#include <string>

#include "custom/custom_data.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/synthetic_driver.h"
#include "testing/tmux_session.h"

namespace {

constexpr int kMessageRow = 21;
constexpr int kDos50 = 3;
constexpr KeyCode CTRL_D = MOD_CTRL | 37;

class KeyScreenTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  }
  void TearDown() override { reset_defaults(); }
  static void keys(TmuxSession& tmux, const std::string& key, int times) {
    for (int i = 0; i < times; ++i) tmux.send_keys({key});
  }
  TempDir scratch;
};

TEST_F(KeyScreenTmux, CtrlDThroughThePickerReachesTheDriver) {
  // What this process writes for the defaults with CTRL+D on function 22.
  reset_defaults();
  custom_data.keys[22] = CTRL_D;
  const std::string expected_path = scratch.file("NECAIK1.DRV");
  write_file(expected_path, synthetic_driver(kDos50));
  ASSERT_EQ(store_driver_data(expected_path.c_str(), kDos50), DRIVER_OK);
  const std::string expected = read_file(expected_path);
  reset_defaults();

  TmuxSession tmux(TmuxSession::quote(KANATUNE_BINARY));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0));
  const std::string path = tmux.dir() + "/NECAIK1.DRV";
  ASSERT_LE(path.size(), 56u);
  tmux.write_file("NECAIK1.DRV", synthetic_driver(kDos50));

  tmux.send_keys({"Down", "Enter"});
  ASSERT_TRUE(tmux.wait_for_text("【操作キーカスタマイズ】", 0));
  ASSERT_TRUE(tmux.wait_for_text("ベースキー数  =  17", 19));
  tmux.send_keys({"Right"});
  keys(tmux, "Down", 7);  // function 22, no key
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("【機能22：辞書切替】", 3)) << tmux.capture();
  ASSERT_TRUE(tmux.wait_for_text("操作キーを選択してください。", kMessageRow));
  keys(tmux, "Right", 4);
  keys(tmux, "Down", 4);  // D
  tmux.send_keys({"Enter"});  // without CTRL: refused
  ASSERT_TRUE(tmux.wait_for_text("このキーはCTRLとの組み合わせでなければ使えません(@.._)。", kMessageRow))
      << tmux.capture();
  tmux.send_keys({"c", "Enter"});
  ASSERT_TRUE(tmux.wait_for_text("^D", 9)) << tmux.capture();
  ASSERT_TRUE(tmux.wait_for_text("CTRL+英字キー = あり", 18));
  ASSERT_TRUE(tmux.wait_for_text("ベースキー数  =  18", 19));
  tmux.send_keys({"e"});  // commit
  ASSERT_TRUE(tmux.wait_for_text("RET=実行  ESC=終了", 23));
  ASSERT_TRUE(tmux.wait_for_text("《 初期環境設定           》", 3)) << "the menu is back";

  keys(tmux, "Down", 3);  // from the key screen's entry to the system-file write
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("システムファイル(NECAIK1.DRV)のパス名を入力してください。", kMessageRow));
  tmux.send_text(path);
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("システムファイル(DOS5.0)を変更します。よろしいですか?", kMessageRow));
  tmux.send_keys({"y"});
  ASSERT_TRUE(tmux.wait_for_text("カスタマイズデータを書き込みました。", kMessageRow));

  const std::string written = tmux.read_file("NECAIK1.DRV");
  EXPECT_EQ(first_difference(written, expected), -1);
  // The letter layout: D in slot 32, function 22 on it with CTRL, the hook
  // site jumping to the hook routine.
  const DriverVersion& v = driver_versions[kDos50];
  ASSERT_GE(written.size(), patched_end(kDos50));
  EXPECT_EQ(static_cast<uint8_t>(written[v.slot_table_at + 31]), 0x1F);
  EXPECT_EQ(static_cast<uint8_t>(written[v.slot_table_at + 6]), SLOT_EMPTY) << "INS, unused, has no slot";
  EXPECT_EQ(static_cast<uint8_t>(written[v.assign_tables_at + 2 * 22]), 32);
  EXPECT_EQ(static_cast<uint8_t>(written[v.assign_tables_at + 2 * 22 + 1]), 0x10);
  EXPECT_EQ(static_cast<uint8_t>(written[v.hook_at]), 0xE9);

  tmux.send_keys({"Escape"});  // the write saved everything: no question
  ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
  EXPECT_EQ(tmux.exit_status(), 0);
}

}  // namespace
