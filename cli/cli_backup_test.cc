// --backup: the old file kept, byte for byte, beside a host file as NAME~
// and in a disk image as NAME.BAK (read back with mtools); no room for it
// writes nothing at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_backup.h"
#include "testing/data_files.h"
#include "testing/disk_images.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"

namespace {

constexpr int kDos50 = 3;

class CliBackup : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
  ProgramResult kanatune(const std::vector<std::string>& args) {
    ProgramOptions options;
    options.dir = dir.path();
    options.env = {"LC_ALL=C"};
    return run_kanatune(args, options);
  }
  TestTempDir dir;
};

TEST(BackupName, AsCpAndAsMsDosName) {
  EXPECT_EQ(backup_name("/x/NECAIK1.DRV"), "/x/NECAIK1.DRV~");
  EXPECT_EQ(backup_name("D.HDI::A:\\DOS\\NECAIK1.DRV"), "D.HDI::A:\\DOS\\NECAIK1.BAK");
  EXPECT_EQ(backup_name("D.HDI::A:\\DOS.X\\MY"), "D.HDI::A:\\DOS.X\\MY.BAK");
  EXPECT_EQ(backup_name("D.HDI::A:/KANA.DAT"), "D.HDI::A:/KANA.BAK");
}

TEST_F(CliBackup, BesideAHostFile) {
  const std::string original = synthetic_driver(kDos50);
  dir.write("D.DRV", original);
  ProgramResult r = kanatune({"set", "--backup", "D.DRV", "key.13=^D"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("D.DRV~"), original);
  const std::string once = dir.read("D.DRV");
  EXPECT_NE(once, original);
  // An older backup is replaced by the file as it was before this write.
  r = kanatune({"set", "--backup", "D.DRV", "key.13=NONE"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("D.DRV~"), once);

  dir.write("OLD.DAT", data_test::example_file("old\n"));
  r = kanatune({"convert", "--force", "--backup", "D.DRV", "OLD.DAT"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("OLD.DAT~"), data_test::example_file("old\n"));
  // A new file has nothing to keep; a dry run writes nothing.
  r = kanatune({"convert", "--backup", "D.DRV", "NEW.DAT"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = kanatune({"set", "--backup", "-n", "D.DRV", "key.13=^D"});
  EXPECT_EQ(r.status, 1);
  for (const char* name : {"NEW.DAT~", "D.DRV~~"}) EXPECT_EQ(dir.names().count(name), 0u) << name;
  EXPECT_EQ(dir.read("D.DRV~"), once);
}

TEST_F(CliBackup, InADiskImage) {
  if (run_tool("mtype -V") != 0 || run_tool("fsck.fat --help") > 1) GTEST_SKIP() << "no mtools or dosfstools";
  const std::string original = synthetic_driver(kDos50);
  const TestHdi hdi = make_test_hdi(dir / "DISK.HDI", {{"/DOS/NECAIK1.DRV", original}});
  ProgramResult r = kanatune({"set", "--backup", "DISK.HDI", "key.13=^D"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mtype(hdi.path, hdi.volume_offset, "/DOS/NECAIK1.BAK"), original);
  EXPECT_NE(mtype(hdi.path, hdi.volume_offset, "/DOS/NECAIK1.DRV"), original);
  std::string report;
  EXPECT_EQ(fsck_volume(hdi.path, hdi.volume_offset, hdi.volume_size, &report), 0) << report;
  // The image named alone is still its one driver: a backup is none.
  r = kanatune({"get", "DISK.HDI", "key.13"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "^D\n");
  r = kanatune({"set", "--backup", "DISK.HDI", "key.13=^E"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kanatune({"get", "DISK.HDI::A:\\DOS\\NECAIK1.BAK", "key.13"}).out, "^D\n");
}

// A floppy with less room than the driver takes: no backup, and then no
// write either.
TEST_F(CliBackup, NoRoomWritesNothing) {
  if (run_tool("mtype -V") != 0 || run_tool("mdir -V") != 0) GTEST_SKIP() << "no mtools";
  const std::string image = dir / "DISK.FDI";
  const Geometry g{1024, 8, 2, 77};
  write_file(image, make_disk(DiskFormat::fdi, g, {}));
  FatFormat f{1024, 1232, 8, 2, 0};
  f.root_sectors = 1;
  f.cluster_sectors = 1;
  mformat(image, 4096, f);
  dir.write("NECAIK1.DRV", synthetic_driver(kDos50));
  mcopy(image, 4096, dir / "NECAIK1.DRV", "/NECAIK1.DRV");
  std::string listing;
  run_tool("mdir -i " + shell_quote(mtools_volume(image, 4096)) + " ::", &listing);
  std::string digits;
  for (char ch : listing.substr(0, listing.rfind("bytes free"))) {
    if (ch >= '0' && ch <= '9') digits += ch;
    if (ch == '\n') digits.clear();
  }
  ASSERT_FALSE(digits.empty()) << listing;
  dir.write("FILLER", std::string(std::stoull(digits) - 4096, 'f'));
  mcopy(image, 4096, dir / "FILLER", "/FILLER");
  const std::string before = read_file(image);
  const ProgramResult r = kanatune({"set", "--backup", "DISK.FDI", "key.13=^D"});
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.err.rfind("kanatune: DISK.FDI::A:\\NECAIK1.BAK: the backup cannot be written; nothing was written: ", 0),
            0u)
      << r.err;
  EXPECT_EQ(read_file(image), before);
}

}  // namespace
