// Files written into FAT volumes that mformat made, as the byte ranges the
// write would hand on, put into the volume's bytes here: mtype reads what
// was written and fsck.fat finds nothing wrong, or nothing is written.
#include "image/fat_write.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "testing/disk_images.h"
#include "testing/temp_dir.h"

namespace {

std::tm noon() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 12;
  return t;
}

class FatFileWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_tool("mtype -V") != 0 || run_tool("fsck.fat --help") > 1) GTEST_SKIP() << "no mtools or dosfstools";
  }
  // The volume as the write leaves it, or its status when it refuses.
  FatWrite write(std::string& volume, const std::vector<std::string>& names, const std::string& bytes,
                 const char** reason) {
    const ImageSource source = image_source(volume);
    FatVolume v;
    EXPECT_EQ(open_fat_volume(source, 0, volume.size(), &v, reason), FatCheck::ok) << *reason;
    std::vector<ImageRange> ranges;
    const FatWrite status = plan_file_write(source, v, names, bytes, noon(), &ranges, reason);
    if (status != FatWrite::ok) {
      EXPECT_TRUE(ranges.empty());
    }
    for (const ImageRange& r : ranges) volume.replace(r.at, range_bytes(r).size(), range_bytes(r));
    return status;
  }
  std::string mtype_of(const std::string& volume, const std::string& dos_path) {
    write_file(dir / "volume", volume);
    return mtype(dir / "volume", 0, dos_path);
  }
  int fsck(const std::string& volume, std::string* words) {
    write_file(dir / "volume", volume);
    return fsck_volume(dir / "volume", 0, volume.size(), words);
  }
  TestTempDir dir;
};

// A file of exactly four clusters gets four, new or replacing one of six.
TEST_F(FatFileWrite, AFileOfWholeClustersTakesJustThem) {
  const std::string whole(4 * 512, 'w');
  for (const char* name : {"NEW.BIN", "OLD.BIN"}) {
    SCOPED_TRACE(name);
    std::string volume = make_fat_volume(12, {{"OLD.BIN", std::string(3000, 'o')}});
    const char* reason = "";
    ASSERT_EQ(write(volume, {name}, whole, &reason), FatWrite::ok) << reason;
    EXPECT_EQ(mtype_of(volume, std::string("/") + name), whole);
    std::string words;
    EXPECT_EQ(fsck(volume, &words), 0) << words;
  }
}

// OLD.BIN says 3000 bytes, six clusters, but its chain ends after three:
// its clusters are not known, and none is given back.
TEST_F(FatFileWrite, AFileWhoseChainIsShorterThanItsSizeIsNotReplaced) {
  std::string volume = make_fat_volume(12, {{"OLD.BIN", std::string(3000, 'o')}});
  set_fat_entries(volume, 0, 12, 4, 0xFFF);
  for (uint32_t c = 5; c <= 7; ++c) set_fat_entries(volume, 0, 12, c, 0);
  std::string words;
  ASSERT_NE(fsck(volume, &words), 0);
  ASSERT_NE(words.find("cluster chain length is 1536 bytes"), std::string::npos) << words;
  const std::string before = volume;
  const char* reason = "";
  EXPECT_EQ(write(volume, {"OLD.BIN"}, "new", &reason), FatWrite::damaged);
  EXPECT_STREQ(reason, "a cluster chain is shorter than its file");
  EXPECT_EQ(volume, before);
}

// "." and ".." name a directory and the one above it, in the root too
// where there are no such entries.
TEST_F(FatFileWrite, DotAndDotDotAreNoFileNames) {
  std::string volume = make_fat_volume(12, {});
  write_file(dir / "made", volume);
  mmd(dir / "made", 0, "/DIR");
  volume = read_file(dir / "made");
  const std::string before = volume;
  const std::vector<std::vector<std::string>> paths = {{"."}, {".."}, {"DIR", "."}, {"DIR", ".."}};
  for (const auto& names : paths) {
    SCOPED_TRACE(names.back() + " in " + (names.size() > 1 ? names[0] : "the root"));
    const char* reason = "";
    EXPECT_EQ(write(volume, names, "x", &reason), FatWrite::bad_name);
    EXPECT_EQ(volume, before);
  }
}

// A damaged root holds two directories named DIR1: the file goes into the
// first, where MS-DOS, mtools and the reading look for it.
TEST_F(FatFileWrite, OfTwoEntriesOfOneNameTheFirstCounts) {
  write_file(dir / "made", make_fat_volume(12, {}));
  mmd(dir / "made", 0, "/DIR1");
  mmd(dir / "made", 0, "/DIR2");
  std::string volume = read_file(dir / "made");
  const size_t second = volume.find("DIR2       ");
  ASSERT_NE(second, std::string::npos);
  volume.replace(second, 11, "DIR1       ");
  const char* reason = "";
  ASSERT_EQ(write(volume, {"DIR1", "NEW.BIN"}, "new", &reason), FatWrite::ok) << reason;
  EXPECT_EQ(mtype_of(volume, "/DIR1/NEW.BIN"), "new");
  // In the first one's cluster: reserved sector, two FATs of 12 sectors
  // and a root of one sector come before cluster 2.
  const size_t first = volume.find("DIR1       ");
  const unsigned cluster = static_cast<uint8_t>(volume[first + 26]) | static_cast<uint8_t>(volume[first + 27]) << 8;
  EXPECT_NE(volume.substr((26 + cluster - 2) * 512, 512).find("NEW     BIN"), std::string::npos);
  const ImageSource source = image_source(volume);
  FatVolume v;
  ASSERT_EQ(open_fat_volume(source, 0, volume.size(), &v, &reason), FatCheck::ok);
  FatEntry entry;
  EXPECT_EQ(find_file(source, v, {"DIR1", "NEW.BIN"}, &entry, &reason), FatCheck::ok);
}

}  // namespace
