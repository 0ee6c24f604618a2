// Disk images built byte by byte from their formats (testing/disk_images):
// a D88 floppy's sectors read and written through its sector map wherever
// a stretch starts and ends, and tables that do not hold together refused.
#include "image/disk_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/disk_map.h"
#include "testing/disk_images.h"

namespace {

const Geometry k2hd{1024, 8, 2, 77};

// Every byte a function of where it stands on the disk, so that a byte read
// from the wrong place shows.
std::string numbered_sectors(const Geometry& g) {
  std::string s(g.bytes(), '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7 + i / 1024) & 0xFF);
  return s;
}

// Sectors that stand in each track in reverse.
const std::vector<uint32_t> kReversed = {8, 7, 6, 5, 4, 3, 2, 1};

struct Stretch {
  uint64_t at;
  uint64_t length;
};

// Starts and ends inside sectors, across one boundary, across several, and
// from a track into the next.
const Stretch kStretches[] = {{1000, 100}, {1023, 2}, {5000, 3000}, {8 * 1024 - 10, 20}, {0, 1024}, {700, 1}};

TEST(D88, AStretchOfTheDiskIsReadWhereverItStartsAndEnds) {
  const std::string sectors = numbered_sectors(k2hd);
  const std::string d88 = make_d88(sectors, k2hd, kReversed);
  DiskLayout layout;
  const char* reason = "";
  ASSERT_EQ(read_disk_layout(image_source(d88), &layout, &reason), ImageCheck::ok) << reason;
  const ImageSource disk = disk_view(image_source(d88), layout);
  for (const Stretch& s : kStretches) {
    SCOPED_TRACE(testing::Message() << s.at << " + " << s.length);
    std::string got(s.length, '\0');
    ASSERT_TRUE(disk.read(s.at, got.data(), got.size()));
    EXPECT_EQ(got, sectors.substr(s.at, s.length));
  }
}

TEST(D88, AStretchWrittenLandsInTheSectorsItCovers) {
  const std::string sectors = numbered_sectors(k2hd);
  const std::string d88 = make_d88(sectors, k2hd, kReversed);
  DiskLayout layout;
  const char* reason = "";
  ASSERT_EQ(read_disk_layout(image_source(d88), &layout, &reason), ImageCheck::ok) << reason;
  for (const Stretch& s : kStretches) {
    SCOPED_TRACE(testing::Message() << s.at << " + " << s.length);
    const std::string bytes(s.length, '\xA5');
    std::string written = d88;
    uint64_t done = 0;
    std::vector<ImageRange> in_file;
    const char* why = "";
    std::string where;
    ASSERT_TRUE(map_disk_write(layout, {ImageRange{s.at, bytes}}, &in_file, &why, &where)) << why;
    for (const ImageRange& p : in_file) {
      ASSERT_LE(p.at + p.bytes.size(), written.size());
      written.replace(p.at, p.bytes.size(), p.bytes);
      done += p.bytes.size();
    }
    EXPECT_EQ(done, s.length);
    std::string expected = sectors;
    expected.replace(s.at, s.length, bytes);
    EXPECT_EQ(d88_sectors(written, k2hd), expected);
  }
}

void put_le32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The first track once more at the end of the file, under a track number
// of its own: every sector of the disk is there, and those of the first
// track twice, with other bytes.
TEST(D88, ASectorThatStandsTwiceIsDamage) {
  const std::string sectors = numbered_sectors(k2hd);
  std::string d88 = make_d88(sectors, k2hd, kReversed);
  const size_t track = 8 * (16 + 1024);
  std::string again = d88.substr(0x2B0, track);
  for (size_t s = 0; s < 8; ++s) std::memset(again.data() + s * (16 + 1024) + 16, 0x11, 1024);
  const uint32_t end = static_cast<uint32_t>(d88.size());
  d88 += again;
  put_le32(d88, 0x20 + 4 * 160, end);  // the track table's 161st entry
  put_le32(d88, 0x1C, static_cast<uint32_t>(d88.size()));
  DiskLayout layout;
  const char* reason = "";
  EXPECT_EQ(read_disk_layout(image_source(d88), &layout, &reason), ImageCheck::damaged);
  EXPECT_STREQ(reason, "a D88 sector stands twice");
}

// An HDI hard disk of 17 sectors by 8 heads whose one partition starts at
// cylinder 1: its table entry's start (sector byte 8, head byte 9,
// cylinder word 10) set to a place that no track has: that partition is
// damaged.
TEST(PartitionTable, AStartOutsideTheGeometryIsDamage) {
  const Geometry g{512, 17, 8, 40};
  const std::string disk = make_disk(DiskFormat::hdi, g, {TablePartition{0xA0, 0xA1, 1, 39, "MS-DOS 5.00"}});
  const size_t entry = 4096 + 512;
  {
    DiskLayout layout;
    const char* reason = "";
    ASSERT_EQ(read_disk_layout(image_source(disk), &layout, &reason), ImageCheck::ok) << reason;
    ASSERT_EQ(layout.partitions.size(), 1u);
    EXPECT_EQ(layout.partitions[0].offset, 4096u + 17 * 8 * 512);
  }
  const struct {
    const char* what;
    size_t at;
    uint8_t value;
  } starts[] = {
      {"sector 17 of a track of 17", entry + 8, 17},
      {"head 8 of 8", entry + 9, 8},
      {"cylinder 40 of 40", entry + 10, 40},
  };
  for (const auto& s : starts) {
    SCOPED_TRACE(s.what);
    std::string spoilt = disk;
    spoilt.at(s.at) = static_cast<char>(s.value);
    // The entry keeps its place (and so its drive letter) as a damaged
    // partition, never read.
    DiskLayout layout;
    const char* reason = "";
    EXPECT_EQ(read_disk_layout(image_source(spoilt), &layout, &reason), ImageCheck::ok);
    ASSERT_EQ(layout.partitions.size(), 1u);
    EXPECT_STREQ(layout.partitions[0].damage, "a partition starts past the end of the disk");
  }
}

}  // namespace
