// The menu's system file commands on a driver inside a disk image, typed
// at the prompt as IMAGE::PATH or as the image alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/system_commands.h"
#include "custom/custom_data.h"
#include "screen/path_prompt.h"
#include "sysfile/driver_writer.h"
#include "testing/commands.h"
#include "testing/disk_images.h"
#include "testing/faulty_file_system.h"
#include "testing/program_state.h"
#include "testing/screen_text.h"
#include "testing/scripted_machine.h"
#include "testing/synthetic_driver.h"

namespace {

const std::string kTyped = "DISK.HDI";  // the image, as typed at the prompt

constexpr int kDos50 = 3;
constexpr uint64_t kVolume = 4096 + 8 * 17 * 512;

class SystemImage : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    if (run_tool("mtype -V") != 0) GTEST_SKIP() << "no mtools";
    driver = synthetic_driver(kDos50);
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

  // What the defaults with CTRL+D on function 22 make of a bare copy.
  std::string patched_bare() {
    write_file(dir / "BARE.DRV", driver);
    EXPECT_EQ(store_driver_data((dir / "BARE.DRV").c_str(), kDos50), DRIVER_OK);
    return read_file(dir / "BARE.DRV");
  }
  // Y at the question, when it comes.
  void run_with(const std::string& path, void (*command)()) {
    type_path(m, system_file_path, path);
    m.on_key_wait = [&] { m.keys("Y"); };
    run_command(m, command);
    m.on_key_wait = nullptr;
  }

  ScriptedMachine m;
  TempDir dir;
  std::string driver;
  std::string image;
};

TEST_F(SystemImage, ReadsAndWritesTheDriverInTheImage) {
  custom_data.keys[22] = MOD_CTRL | 37;
  const std::string expected = patched_bare();
  for (const std::string inner : {"::A:\\DOS\\NECAIK1.DRV", "::/DOS/NECAIK1.DRV", ""}) {
    SCOPED_TRACE(inner);
    make_test_hdi(image, {{"/DOS/NECAIK1.DRV", expected}});
    reset_defaults();
    type_path(m, system_file_path, kTyped + inner);
    run_command(m, read_system_data);
    EXPECT_EQ(message(), "システムファイル(DOS5.0)のカスタマイズデータを読み込みました。");
    EXPECT_EQ(custom_data.keys[22], MOD_CTRL | 37);

    make_test_hdi(image, {{"/DOS/NECAIK1.DRV", driver}});
    const std::string before = read_file(image);
    run_with(kTyped + inner, write_system_data);
    EXPECT_EQ(message(), "カスタマイズデータを書き込みました。");
    EXPECT_EQ(mtype(image, kVolume, "/DOS/NECAIK1.DRV"), expected);
    EXPECT_EQ(count_differences(before, read_file(image)), count_differences(driver, expected));
    // The prompt keeps what was typed, upper-cased.
    EXPECT_EQ(std::string(system_file_path).size(), (kTyped + inner).size());
  }
}

TEST_F(SystemImage, AnImageAloneIsTheCopyItsConfigSysLoads) {
  custom_data.keys[22] = MOD_CTRL | 37;
  const std::string expected = patched_bare();
  const std::string config = "[MENU]\r\nMENUITEM=KT\r\n[KT]\r\nDEVICEHIGH /L:1 =\\OLD\\NECAIK1.DRV\r\n";
  make_test_hdi(image, {{"/DOS/NECAIK1.DRV", driver}, {"/OLD/NECAIK1.DRV", expected}, {"/CONFIG.SYS", config}});
  reset_defaults();
  type_path(m, system_file_path, kTyped);
  run_command(m, read_system_data);
  EXPECT_EQ(message(), "システムファイル(DOS5.0)のカスタマイズデータを読み込みました。");
  EXPECT_EQ(custom_data.keys[22], MOD_CTRL | 37);

  make_test_hdi(image, {{"/DOS/NECAIK1.DRV", driver}, {"/OLD/NECAIK1.DRV", driver}, {"/CONFIG.SYS", config}});
  run_with(kTyped, write_system_data);
  EXPECT_EQ(message(), "カスタマイズデータを書き込みました。");
  EXPECT_EQ(mtype(image, kVolume, "/OLD/NECAIK1.DRV"), expected);
  EXPECT_EQ(mtype(image, kVolume, "/DOS/NECAIK1.DRV"), driver);
  EXPECT_EQ(std::string(system_file_path), kTyped);
}

// From the look for the driver to the write after the question, the image
// is opened once and held.
TEST_F(SystemImage, TheImageIsOpenedOnceACommand) {
  for (void (*command)() : {read_system_data, write_system_data}) {
    make_test_hdi(image, {{"/DOS/NECAIK1.DRV", driver}, {"/CONFIG.SYS", "DEVICE=\\DOS\\NECAIK1.DRV\r\n"}});
    FaultyFileSystem files;
    run_with(kTyped, command);
    EXPECT_NE(message().find("カスタマイズデータを"), std::string::npos) << message();
    size_t opens = 0;
    for (size_t n = 0; n < files.calls.size(); ++n) {
      const std::string& p = files.call_paths[n];
      if (files.calls[n] == FileOp::open && p.size() >= 9 && p.compare(p.size() - 9, 9, "/DISK.HDI") == 0) ++opens;
    }
    EXPECT_EQ(opens, 1u) << (command == read_system_data ? "read" : "write");
  }
}

TEST_F(SystemImage, RefusalsSayWhyAndWriteNothing) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* inner;
    const char* message;
    bool read_only = false;
    bool spoil = false;
    bool held = false;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"no such file", {{"/DOS/NECAIK1.DRV", driver}}, "::A:\\NECAIK1.DRV", "システムファイルが見つかりません。"},
      {"no driver in it", {{"/CONFIG.SYS", "FILES=20\r\n"}}, "", "システムファイルが見つかりません。"},
      {"two drivers", {{"/DOS/NECAIK1.DRV", driver}, {"/OLD/NECAIK1.DRV", driver}}, "",
       "システムファイルが見つかりません。"},
      {"two drivers, each a menu item's",
       {{"/DOS/NECAIK1.DRV", driver}, {"/OLD/NECAIK1.DRV", driver},
        {"/CONFIG.SYS", "[MENU]\r\nMENUITEM=A\r\nMENUITEM=B\r\n[A]\r\nDEVICE=\\DOS\\NECAIK1.DRV\r\n[B]\r\n"
                        "DEVICE=\\OLD\\NECAIK1.DRV\r\n"}},
       "", "システムファイルが見つかりません。"},
      {"not a driver", {{"/CONFIG.SYS", "FILES=20\r\n"}}, "::A:\\CONFIG.SYS", "正しいシステムファイルではありません。"},
      {"read-only in the image", {{"/DOS/NECAIK1.DRV", driver}}, "::A:\\DOS\\NECAIK1.DRV", "書き込みに失敗しました。", true},
      {"damaged", {{"/DOS/NECAIK1.DRV", driver}}, "::A:\\DOS\\NECAIK1.DRV", "読み込みに失敗しました。", false, true},
      {"damaged, alone", {{"/DOS/NECAIK1.DRV", driver}}, "", "読み込みに失敗しました。", false, true},
      {"open in an emulator", {{"/DOS/NECAIK1.DRV", driver}}, "::A:\\DOS\\NECAIK1.DRV",
       "イメージファイルは他のプログラムが使用中です。", false, false, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_test_hdi(image, c.files);
    if (c.read_only) mattrib_read_only(image, kVolume, "/DOS/NECAIK1.DRV");
    if (c.spoil) {
      // FAT12 entry 3, the driver's first cluster after the directory's,
      // points at itself: the chain loops.
      std::string bytes = read_file(image);
      const uint64_t fat = kVolume + 1024;
      bytes.at(fat + 4) = static_cast<char>((static_cast<uint8_t>(bytes.at(fat + 4)) & 0x0F) | 0x30);
      bytes.at(fat + 5) = 0x00;
      write_file(image, bytes);
    }
    const std::string before = read_file(image);
    std::unique_ptr<OtherProgramHolding> emulator;
    if (c.held) {
      emulator = std::make_unique<OtherProgramHolding>(image);
      ASSERT_TRUE(emulator->holding());
    }
    unsaved_changes = 1;
    run_with(kTyped + c.inner, write_system_data);
    emulator.reset();
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(unsaved_changes, 1);
    EXPECT_EQ(read_file(image), before);
  }
}

// The letter typed at the prompt is the one MS-DOS gives: a sleeping first
// partition has none, and a damaged one keeps its own, so that no letter
// reaches another partition's driver.
TEST_F(SystemImage, TheLetterReachesThePartitionMsDosCallsSo) {
  const Geometry g{512, 17, 8, 40};
  const uint64_t first = cylinder_offset(DiskFormat::hdi, g, 1),
                 second = cylinder_offset(DiskFormat::hdi, g, 20);
  write_file(dir / "OLD.DRV", synthetic_driver(0));  // DOS3.3C
  write_file(dir / "NEW.DRV", driver);               // DOS5.0
  const auto make = [&](uint8_t first_system) {
    write_file(image, make_disk(DiskFormat::hdi, g,
                                {TablePartition{0xA0, first_system, 1, 19, "MS-DOS 5.00"},
                                 TablePartition{0xA0, 0xA1, 20, 39, "MS-DOS 5.00"}}));
    mformat(image, first, FatFormat{512, 19 * 8 * 17, 17, 8, 8 * 17});
    mformat(image, second, FatFormat{512, 20 * 8 * 17, 17, 8, 20 * 8 * 17});
    mcopy(image, first, dir / "NEW.DRV", "/NECAIK1.DRV");
    mcopy(image, second, dir / "OLD.DRV", "/NECAIK1.DRV");
  };
  make(0x21);  // sleeping
  type_path(m, system_file_path, kTyped + "::A:\\NECAIK1.DRV");
  run_command(m, read_system_data);
  EXPECT_EQ(message(), "システムファイル(DOS3.3C)のカスタマイズデータを読み込みました。");

  make(0xA1);
  std::string bytes = read_file(image);
  bytes.replace(first, 64, std::string(64, '\0'));  // A:'s boot sector
  write_file(image, bytes);
  unsaved_changes = 1;
  run_with(kTyped + "::A:\\NECAIK1.DRV", write_system_data);
  EXPECT_EQ(message(), "読み込みに失敗しました。");
  EXPECT_EQ(read_file(image), bytes);
}

}  // namespace
