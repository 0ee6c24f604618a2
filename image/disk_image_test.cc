// Disk images built byte by byte from their formats (testing/disk_images):
// a D88 floppy's sectors read and written through its sector map wherever
// a stretch starts and ends, and tables that do not hold together refused.
#include "image/disk_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "image/disk_map.h"
#include "testing/disk_containers.h"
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

// A 2HD floppy of zeros with its boot sector's BPB, written field by
// field: 1024-byte sectors, one a cluster, one reserved, two FATs of two
// sectors, 192 root entries, 1232 sectors, media 0xFE, 8 a track, 2 heads.
std::string formatted_2hd() {
  std::string s(k2hd.bytes(), '\0');
  const std::pair<size_t, uint16_t> fields[] = {{11, 1024}, {13, 1},    {14, 1}, {16, 2}, {17, 192},
                                                {19, 1232}, {21, 0xFE}, {22, 2}, {24, 8}, {26, 2}};
  s.replace(0, 3, "\xEB\x3C\x90");
  for (const auto& [at, value] : fields) {
    s[at] = static_cast<char>(value & 0xFF);
    if (at != 13 && at != 16 && at != 21) s[at + 1] = static_cast<char>(value >> 8);
  }
  return s;
}

// An image cut short is refused naming its own container, never another
// one whose header begins alike; one known only by its exact size is no
// image at all once cut.
TEST(CutShort, TheRefusalNamesTheContainer) {
  const Geometry hard{512, 17, 8, 40};
  const std::vector<TablePartition> table{TablePartition{0xA0, 0xA1, 1, 39, "MS-DOS 5.00"}};
  const std::string flat_hard = make_disk(DiskFormat::raw, hard, table);
  const std::string floppy = formatted_2hd();
  const char* const names[] = {"HDI", "FDI", "NHD", "D88", "NFD", "Virtual98", "DIM", "SLH", "VHD"};
  const struct {
    const char* what;
    std::string image;
    const char* named;  // nullptr: known by its size alone
  } cases[] = {
      {"HDI", make_disk(DiskFormat::hdi, hard, table), "HDI"},
      {"FDI", image_header(DiskFormat::fdi, k2hd) + floppy, "FDI"},
      {"NHD", make_disk(DiskFormat::nhd, hard, table), "NHD"},
      {"D88", make_d88(floppy, k2hd, {1, 2, 3, 4, 5, 6, 7, 8}), "D88"},
      {"NFD r0", wrap_disk(Container::nfd_r0, floppy, k2hd), "NFD"},
      {"NFD r1", wrap_disk(Container::nfd_r1, floppy, k2hd), "NFD"},
      {"Virtual98 FDD", wrap_disk(Container::v98_fdd, floppy, k2hd), "Virtual98"},
      {"Virtual98 HDD", wrap_disk(Container::v98_hdd, flat_hard, hard), "Virtual98"},
      {"DIM", wrap_disk(Container::dim, floppy, k2hd), "DIM"},
      {"SLH", wrap_disk(Container::slh, flat_hard, hard), "SLH"},
      {"dynamic VHD", wrap_disk(Container::vhd_dynamic, flat_hard, hard), "VHD"},
      {"THD", make_disk(DiskFormat::thd, Geometry{256, 33, 8, 40}, table), nullptr},
      {"DCP", wrap_disk(Container::dcp, floppy, k2hd), nullptr},
      {"DIP", wrap_disk(Container::dip, floppy, k2hd), nullptr},
  };
  for (const auto& c : cases) {
    {
      DiskLayout layout;
      const char* reason = "";
      ASSERT_EQ(read_disk_layout(image_source(c.image), &layout, &reason), ImageCheck::ok)
          << c.what << ": " << reason;
    }
    // Two bytes short at the end: a VHD's footer may lack its last one.
    for (size_t length : {size_t{1000}, size_t{3000}, c.image.size() / 2, c.image.size() - 2}) {
      SCOPED_TRACE(std::string(c.what) + " cut to " + std::to_string(length) + " bytes");
      const std::string cut = c.image.substr(0, length);
      DiskLayout layout;
      const char* reason = "";
      const ImageCheck check = read_disk_layout(image_source(cut), &layout, &reason);
      if (!c.named) {
        EXPECT_EQ(check, ImageCheck::not_image) << reason;
        continue;
      }
      ASSERT_EQ(check, ImageCheck::damaged);
      const std::string said = reason;
      EXPECT_NE(said.find(c.named), std::string::npos) << said;
      for (const char* other : names) {
        if (std::string(other) != c.named) {
          EXPECT_EQ(said.find(other), std::string::npos) << said;
        }
      }
    }
  }
}

}  // namespace
