// The driver patched where it lives, inside disk images built from
// nothing by the test, with mtools and fsck.fat as the judges.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "dos/image_file.h"
#include "sysfile/driver_reader.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/disk_images.h"
#include "testing/faulty_file_system.h"
#include "testing/program_state.h"
#include "testing/synthetic_driver.h"

namespace {

constexpr int kDos50 = 3;

struct Span {
  uint16_t first_cylinder;
  uint16_t last_cylinder;
  uint32_t logical_sector;
  uint32_t cluster_sectors;  // 0: mformat's choice
};

struct ImageCase {
  const char* name;
  DiskFormat format;
  Geometry geometry;
  std::vector<Span> partitions;  // none: a floppy, one volume over the whole disk
  uint32_t floppy_sector;        // a floppy's logical sector
  int driver_volume;             // 0 is A:
  bool fragmented;
  // The path after "DIR/IMAGE::"; the image's name as the test gives it.
  const char* image_name;
  const char* inner_path;
};

const Geometry kDisk512{512, 17, 8, 40};

const ImageCase kCases[] = {
    {"Hdi512", DiskFormat::hdi, kDisk512, {{1, 39, 512, 1}}, 0, 0, false, "DISK.HDI", "A:\\DOS\\NECAIK1.DRV"},
    {"Hdi1024", DiskFormat::hdi, kDisk512, {{1, 39, 1024, 0}}, 0, 0, false, "DISK.HDI", "\\DOS\\NECAIK1.DRV"},
    {"Hdi2048", DiskFormat::hdi, {2048, 8, 4, 40}, {{1, 39, 2048, 0}}, 0, 0, false, "DISK.HDI", "A:\\DOS\\NECAIK1.DRV"},
    {"Nhd", DiskFormat::nhd, kDisk512, {{1, 39, 512, 1}}, 0, 0, false, "DISK.NHD", "A:\\DOS\\NECAIK1.DRV"},
    {"Thd256With1024Fat", DiskFormat::thd, {256, 33, 8, 40}, {{1, 39, 1024, 0}}, 0, 0, false, "DISK.THD",
     "A:\\DOS\\NECAIK1.DRV"},
    {"Fdi2hd", DiskFormat::fdi, {1024, 8, 2, 77}, {}, 1024, 0, false, "DISK.FDI", "A:\\DOS\\NECAIK1.DRV"},
    {"RawFloppy", DiskFormat::raw, {1024, 8, 2, 77}, {}, 1024, 0, false, "DISK.HDM", "\\DOS\\NECAIK1.DRV"},
    {"RawHardDisk", DiskFormat::raw, kDisk512, {{1, 39, 1024, 0}}, 0, 0, false, "DISK.IMG", "A:\\DOS\\NECAIK1.DRV"},
    {"SecondPartition", DiskFormat::hdi, kDisk512, {{1, 9, 1024, 0}, {10, 39, 1024, 0}}, 0, 1, false, "DISK.HDI",
     "B:\\DOS\\NECAIK1.DRV"},
    {"Fragmented", DiskFormat::hdi, kDisk512, {{1, 39, 1024, 0}}, 0, 0, true, "DISK.HDI", "A:\\DOS\\NECAIK1.DRV"},
    {"LowerCaseAndSlashes", DiskFormat::hdi, kDisk512, {{1, 39, 1024, 0}}, 0, 0, false, "disk.hdi",
     "a:/dos/necaik1.drv"},
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

struct Volume {
  uint64_t offset;
  uint64_t size;
};

// The image of a case, with the synthetic driver copied in by mcopy.
struct BuiltImage {
  std::string path;
  std::vector<Volume> volumes;
  Volume driver;
  std::string driver_bytes;
};

BuiltImage build_image(const TempDir& dir, const ImageCase& c) {
  BuiltImage b;
  b.path = dir / "DISK.IMG.file";
  const Geometry& g = c.geometry;
  std::vector<TablePartition> table;
  for (const Span& s : c.partitions) {
    table.push_back(TablePartition{0xA0, 0xA1, s.first_cylinder, s.last_cylinder, "MS-DOS 5.00"});
  }
  write_file(b.path, make_disk(c.format, g, table));
  const uint32_t track_and_heads = g.sectors * g.heads;
  if (c.partitions.empty()) {
    const Volume v{header_size(c.format), g.bytes()};
    mformat(b.path, v.offset, FatFormat{c.floppy_sector, static_cast<uint32_t>(v.size / c.floppy_sector), g.sectors,
                                        g.heads, 0});
    b.volumes.push_back(v);
  }
  for (const Span& s : c.partitions) {
    const Volume v{cylinder_offset(c.format, g, s.first_cylinder),
                   uint64_t{s.last_cylinder - s.first_cylinder + 1u} * track_and_heads * g.sector_size};
    // Hidden sectors: the physical sectors before the partition.
    mformat(b.path, v.offset, FatFormat{s.logical_sector, static_cast<uint32_t>(v.size / s.logical_sector), g.sectors,
                                        g.heads, s.first_cylinder * track_and_heads, s.cluster_sectors});
    b.volumes.push_back(v);
  }
  b.driver = b.volumes.at(c.driver_volume);
  mmd(b.path, b.driver.offset, "/DOS");
  b.driver_bytes = synthetic_driver(kDos50);
  if (c.fragmented) {
    // A hole of one cluster between two files: the driver takes it first.
    for (const char* name : {"ONE", "TWO", "THREE"}) {
      write_file(dir / name, std::string(900, name[1]));
      mcopy(b.path, b.driver.offset, dir / name, std::string("/") + name);
    }
    mdel(b.path, b.driver.offset, "/TWO");
  }
  write_file(dir / "NECAIK1.DRV", b.driver_bytes);
  mcopy(b.path, b.driver.offset, dir / "NECAIK1.DRV", "/DOS/NECAIK1.DRV");
  return b;
}

class DriverImage : public ::testing::TestWithParam<ImageCase> {
 protected:
  void SetUp() override {
    reset_program_state();
    if (run_tool("mtype -V") != 0 || run_tool("fsck.fat --help") > 1) GTEST_SKIP() << "no mtools or dosfstools";
  }
  void TearDown() override {
    allow_writing_while_open(false);
    discard_note();
  }

  // What the same write gives on a bare copy of the driver.
  std::string patched_bare(const std::string& driver) {
    const std::string path = dir / "BARE.DRV";
    write_file(path, driver);
    EXPECT_EQ(store_driver_data(path.c_str(), kDos50), DRIVER_OK);
    return read_file(path);
  }

  // The image moved to the name the case gives, and the path into it.
  std::string place(const BuiltImage& b, const ImageCase& c) {
    const std::string image = dir / "images";
    dir.make_dir("images");
    std::rename(b.path.c_str(), (image + "/" + c.image_name).c_str());
    image_path = image + "/" + c.image_name;
    return image + "/" + c.image_name + "::" + c.inner_path;
  }

  TempDir dir;
  std::string image_path;
};

// Patched in place: mtype reads what a bare copy gets, fsck.fat finds
// nothing, and the image changed in as many bytes as the driver did, so
// in none but the driver's own.
TEST_P(DriverImage, PatchesTheDriverAndNothingElse) {
  const ImageCase& c = GetParam();
  BuiltImage b = build_image(dir, c);
  if (c.fragmented) {
    const std::string clusters = mshowfat(b.path, b.driver.offset, "/DOS/NECAIK1.DRV");
    ASSERT_GE(std::count(clusters.begin(), clusters.end(), '<'), 2) << clusters;
  }
  const std::string path = place(b, c);
  const std::string before = read_file(image_path);

  ASSERT_EQ(identify_driver(path.c_str()), kDos50);
  ASSERT_EQ(load_driver_data(path.c_str(), kDos50), DRIVER_OK);
  custom_data.keys[22] = MOD_CTRL | 37;  // CTRL + D: the letter layout, hook and all
  custom_data.modes[7] = 0x58;
  const std::string expected = patched_bare(b.driver_bytes);
  ASSERT_NE(expected, b.driver_bytes);
  ASSERT_EQ(store_driver_data(path.c_str(), kDos50), DRIVER_OK);

  const std::string after = read_file(image_path);
  EXPECT_EQ(mtype(image_path, b.driver.offset, "/DOS/NECAIK1.DRV"), expected);
  EXPECT_EQ(count_differences(before, after), count_differences(b.driver_bytes, expected));
  for (const Volume& v : b.volumes) {
    std::string report;
    EXPECT_EQ(fsck_volume(image_path, v.offset, v.size, &report), 0) << report;
  }

  // Read back through the image, the record is what was written.
  const CustomData written = custom_data;
  reset_defaults();
  ASSERT_EQ(load_driver_data(path.c_str(), kDos50), DRIVER_OK);
  EXPECT_EQ(std::vector<KeyCode>(custom_data.keys, custom_data.keys + FUNCTION_COUNT),
            std::vector<KeyCode>(written.keys, written.keys + FUNCTION_COUNT));
  EXPECT_EQ(custom_data.modes[7], 0x58);
}

INSTANTIATE_TEST_SUITE_P(Formats, DriverImage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ImageCase>& info) { return info.param.name; });

}  // namespace
