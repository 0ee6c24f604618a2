// The menu's data file commands on a file inside a disk image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <memory>
#include <string>

#include "app/data_commands.h"
#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_writer.h"
#include "screen/path_prompt.h"
#include "testing/commands.h"
#include "testing/disk_images.h"
#include "testing/program_state.h"
#include "testing/screen_text.h"
#include "testing/scripted_machine.h"
#include "testing/temp_dir.h"

namespace {

const std::string kTyped = "DISK.HDI";  // the image, as typed at the prompt

constexpr uint64_t kVolume = 4096 + 8 * 17 * 512;

class DataImage : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    if (run_tool("mtype -V") != 0) GTEST_SKIP() << "no mtools";
    image = dir / "DISK.HDI";
    // Typed from the folder of the image, as the README tells: a path from
    // the root would hold the tests' temporary directory, of any length.
    ASSERT_EQ(getcwd(before_.data(), before_.size()), before_.data());
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    entered_ = true;
  }
  void TearDown() override {
    discard_note();
    if (entered_) {
      EXPECT_EQ(chdir(before_.data()), 0);
    }
  }
  std::array<char, 4096> before_{};
  bool entered_ = false;
  void run_with(const std::string& path, void (*command)()) {
    type_path(m, data_file_path, path);
    m.on_key_wait = [&] { m.keys("Y"); };
    run_command(m, command);
    m.on_key_wait = nullptr;
  }

  ScriptedMachine m;
  TestTempDir dir;
  std::string image;
};

TEST_F(DataImage, WritesReplacesAndReadsADataFileInTheImage) {
  custom_data.keys[22] = MOD_CTRL | 37;
  ASSERT_EQ(write_data_file((dir / "BARE.DAT").c_str()), DATA_OK);
  const std::string expected = read_file(dir / "BARE.DAT");
  make_test_hdi(image, {{"/KT/README.TXT", "x"}});

  run_with(kTyped + "::\\KT\\MY.DAT", write_data_command);
  EXPECT_EQ(message(), "データファイルに書き込みました。");
  EXPECT_EQ(mtype(image, kVolume, "/KT/MY.DAT"), expected);
  // Again: the question, then the old file replaced.
  custom_data.keys[22] = 0;
  run_with(kTyped + "::\\KT\\MY.DAT", write_data_command);
  EXPECT_EQ(message(), "データファイルに書き込みました。");
  std::string report;
  EXPECT_EQ(fsck_volume(image, kVolume, 39ull * 8 * 17 * 512, &report), 0) << report;

  custom_data.keys[22] = MOD_CTRL | 37;
  run_with(kTyped + "::\\KT\\MY.DAT", read_data_command);
  EXPECT_EQ(message(), "カスタマイズデータを読み込みました。");
  EXPECT_EQ(custom_data.keys[22], 0);
}

TEST_F(DataImage, AnImageInUseIsNotWritten) {
  make_test_hdi(image, {});
  const std::string before = read_file(image);
  OtherProgramHolding emulator(image);
  ASSERT_TRUE(emulator.holding());
  run_with(kTyped + "::\\MY.DAT", write_data_command);
  EXPECT_EQ(message(), "イメージファイルは他のプログラムが使用中です。");
  EXPECT_EQ(read_file(image), before);
}

}  // namespace
