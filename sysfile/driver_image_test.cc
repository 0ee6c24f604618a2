// The driver patched where it lives, inside disk images built from
// nothing by the test, with mtools and fsck.fat as the judges.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "dos/dos_error.h"
#include "image/image_file.h"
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

// clang-format off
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
// clang-format on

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
    mformat(
        b.path, v.offset,
        FatFormat{c.floppy_sector, static_cast<uint32_t>(v.size / c.floppy_sector), g.sectors, g.heads, 0});
    b.volumes.push_back(v);
  }
  for (const Span& s : c.partitions) {
    const Volume v{cylinder_offset(c.format, g, s.first_cylinder),
                   uint64_t{s.last_cylinder - s.first_cylinder + 1u} * track_and_heads * g.sector_size};
    // Hidden sectors: the physical sectors before the partition.
    mformat(b.path, v.offset,
            FatFormat{s.logical_sector, static_cast<uint32_t>(v.size / s.logical_sector), g.sectors, g.heads,
                      s.first_cylinder * track_and_heads, s.cluster_sectors});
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

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    if (run_tool("mtype -V") != 0 || run_tool("fsck.fat --help") > 1)
      GTEST_SKIP() << "no mtools or dosfstools";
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

class DriverImage : public ImageTest, public ::testing::WithParamInterface<ImageCase> {};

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

namespace {

uint32_t first_cluster(const std::string& clusters) {
  return static_cast<uint32_t>(std::stoul(clusters.substr(1)));
}

const ImageCase& hdi_case() { return kCases[1]; }

struct Damage {
  const char* name;
  void (*spoil)(std::string& image, const BuiltImage& b, uint32_t first);
};

const Damage kDamages[] = {
    {"LoopingChain",
     [](std::string& image, const BuiltImage& b, uint32_t first) {
       set_fat12(image, b.driver.offset, first + 5, static_cast<uint16_t>(first + 1));
     }},
    {"ChainLeavingTheVolume", [](std::string& image, const BuiltImage& b,
                                 uint32_t first) { set_fat12(image, b.driver.offset, first + 5, 0xFF0); }},
    {"ChainShorterThanTheFile", [](std::string& image, const BuiltImage& b,
                                   uint32_t first) { set_fat12(image, b.driver.offset, first + 5, 0xFFF); }},
    {"ChainLongerThanTheFile",
     [](std::string& image, const BuiltImage& b, uint32_t first) {
       // The driver's last cluster goes on into a free one.
       const uint32_t last = first + static_cast<uint32_t>((b.driver_bytes.size() + 1023) / 1024) - 1;
       set_fat12(image, b.driver.offset, last, static_cast<uint16_t>(last + 20));
       set_fat12(image, b.driver.offset, last + 20, 0xFFF);
     }},
    {"TruncatedImage",
     [](std::string& image, const BuiltImage&, uint32_t) { image.resize(image.size() / 2); }},
    {"PartitionPastTheEnd",
     [](std::string& image, const BuiltImage&, uint32_t) {
       // The first cylinder of the first entry (HDI header, second sector, byte 10).
       image.at(4096 + 512 + 10) = 60;
     }},
    {"VolumePastItsPartition",
     [](std::string& image, const BuiltImage&, uint32_t) {
       // The last cylinder of the first entry (byte 14): 20 of the volume's 39.
       image.at(4096 + 512 + 14) = 20;
     }},
    {"HeaderPastTheFile",
     [](std::string& image, const BuiltImage&, uint32_t) {
       image.at(8) = 0;
       image.at(9) = 0;
       image.at(10) = 0x10;  // the header size: 1 MiB, and the data past the end
     }},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedImage : public ImageTest, public ::testing::WithParamInterface<Damage> {};

// Every damage is a read failure, and the write changes nothing at all.
TEST_P(DamagedImage, IsRefusedUnchanged) {
  BuiltImage b = build_image(dir, hdi_case());
  const uint32_t first = first_cluster(mshowfat(b.path, b.driver.offset, "/DOS/NECAIK1.DRV"));
  std::string image = read_file(b.path);
  GetParam().spoil(image, b, first);
  write_file(b.path, image);
  const std::string path = place(b, hdi_case());

  EXPECT_EQ(identify_driver(path.c_str()), DRIVER_FILE_FAILED);
  EXPECT_EQ(image_failure(), ImageFailure::damaged);
  EXPECT_NE(dos_error_reason(), nullptr);
  EXPECT_EQ(load_driver_data(path.c_str(), kDos50), DRIVER_FILE_FAILED);
  EXPECT_EQ(store_driver_data(path.c_str(), kDos50), DRIVER_FILE_FAILED);
  EXPECT_EQ(image_failure(), ImageFailure::damaged) << dos_error_reason();
  EXPECT_EQ(read_file(image_path), image);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedImage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

class ImageRefusal : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    if (IsSkipped()) return;
    built = build_image(dir, hdi_case());
  }
  BuiltImage built;
};

// What names no file is a missing file, and nothing is made under its name.
TEST_F(ImageRefusal, PathsThatNameNothingAreMissingFiles) {
  const std::string image = dir / "images/DISK.HDI";
  place(built, hdi_case());
  write_file(dir / "images/NOT.HDI", std::string(70000, 'x'));
  const std::string before = read_file(image);
  for (const std::string inner : {"A:\\DOS\\NOTHERE.DRV", "C:\\DOS\\NECAIK1.DRV", "A:\\DOS", "A:\\DOS\\",
                                  "A:\\NODIR\\NECAIK1.DRV", "A:\\DOS\\NECAIK1.DRV.X", "", "A:"}) {
    SCOPED_TRACE(inner);
    EXPECT_EQ(identify_driver((image + "::" + inner).c_str()), DRIVER_NOT_FOUND);
    EXPECT_EQ(store_driver_data((image + "::" + inner).c_str(), kDos50), DRIVER_FILE_FAILED);
  }
  EXPECT_EQ(identify_driver((dir / "images/NOT.HDI::A:\\DOS\\NECAIK1.DRV").c_str()), DRIVER_NOT_FOUND);
  EXPECT_EQ(identify_driver((dir / "images/NONE.HDI::A:\\DOS\\NECAIK1.DRV").c_str()), DRIVER_NOT_FOUND);
  EXPECT_EQ(read_file(image), before);
  EXPECT_EQ(dir.names("images"), (std::set<std::string>{"DISK.HDI", "NOT.HDI"}));
}

// A driver that shares a cluster with another file is read, but a patch
// would change the other file too: refused as damage, the image unchanged.
TEST_F(ImageRefusal, ACrossLinkedDriverIsReadButNotWritten) {
  write_file(dir / "OTHER.TXT", std::string(100, 'o'));
  mcopy(built.path, built.driver.offset, dir / "OTHER.TXT", "/OTHER.TXT");
  cross_link(built.path, built.driver.offset, "/DOS/NECAIK1.DRV", "/OTHER.TXT");
  std::string report;
  ASSERT_NE(fsck_volume(built.path, built.driver.offset, built.driver.size, &report), 0);
  EXPECT_NE(report.find("share clusters"), std::string::npos) << report;
  const std::string path = place(built, hdi_case());
  const std::string before = read_file(image_path);
  EXPECT_EQ(identify_driver(path.c_str()), kDos50);
  EXPECT_EQ(load_driver_data(path.c_str(), kDos50), DRIVER_OK);
  EXPECT_EQ(store_driver_data(path.c_str(), kDos50), DRIVER_FILE_FAILED);
  EXPECT_EQ(image_failure(), ImageFailure::damaged);
  EXPECT_STREQ(dos_error_reason(), "a cluster belongs to two files (cross-linked)");
  EXPECT_EQ(read_file(image_path), before);
}

// The read-only attribute in the image, and an image file without write
// bits, are honoured like a read-only file: read, never written.
TEST_F(ImageRefusal, ReadOnlyFilesAndImagesAreNotWritten) {
  mattrib_read_only(built.path, built.driver.offset, "/DOS/NECAIK1.DRV");
  const std::string path = place(built, hdi_case());
  const std::string before = read_file(image_path);
  EXPECT_EQ(identify_driver(path.c_str()), kDos50);
  EXPECT_EQ(store_driver_data(path.c_str(), kDos50), DRIVER_FILE_FAILED);
  EXPECT_EQ(image_failure(), ImageFailure::read_only);
  EXPECT_EQ(read_file(image_path), before);

  // An image file without any write bit, for root too.
  BuiltImage second = build_image(dir, hdi_case());
  const std::string second_before = read_file(second.path);
  chmod(second.path.c_str(), 0444);
  const std::string bare = second.path + "::A:\\DOS\\NECAIK1.DRV";
  EXPECT_EQ(identify_driver(bare.c_str()), kDos50);
  EXPECT_EQ(store_driver_data(bare.c_str(), kDos50), DRIVER_FILE_FAILED);
  EXPECT_EQ(image_failure(), ImageFailure::read_only);
  EXPECT_EQ(read_file(second.path), second_before);
}

// An emulator that holds the image open would write its cached sectors
// back over the patch: refused, unless the caller allows it.
TEST_F(ImageRefusal, AnImageOpenInAnotherProgramIsNotWritten) {
  const std::string path = place(built, hdi_case());
  const std::string before = read_file(image_path);
  {
    OtherProgramHolding emulator(image_path);
    ASSERT_TRUE(emulator.holding());
    EXPECT_EQ(identify_driver(path.c_str()), kDos50);  // reading is harmless
    EXPECT_EQ(store_driver_data(path.c_str(), kDos50), DRIVER_FILE_FAILED);
    EXPECT_EQ(image_failure(), ImageFailure::in_use);
    EXPECT_EQ(read_file(image_path), before);
    allow_writing_while_open(true);
    EXPECT_EQ(store_driver_data(path.c_str(), kDos50), DRIVER_OK);
    allow_writing_while_open(false);
  }
  EXPECT_NE(read_file(image_path), before);
}

// A fault at any single file operation of the write leaves the image as it
// was, or, once every byte is on the device, patched whole.
TEST_F(ImageRefusal, AFaultAnywhereLeavesTheImageWholeOrPatched) {
  const std::string path = place(built, hdi_case());
  const std::string before = read_file(image_path);
  custom_data.keys[22] = MOD_CTRL | 37;
  ASSERT_EQ(store_driver_data(path.c_str(), kDos50), DRIVER_OK);
  const std::string patched = read_file(image_path);
  size_t calls = 0;
  {
    write_file(image_path, before);
    FaultyFileSystem counting;
    ASSERT_EQ(store_driver_data(path.c_str(), kDos50), DRIVER_OK);
    calls = counting.calls.size();
  }
  ASSERT_GT(calls, 10u);
  for (size_t n = 0; n < calls; ++n) {
    write_file(image_path, before);
    FaultyFileSystem files;
    std::vector<FileOp> ops;
    files.fail_call(n, EIO);
    const int16_t status = store_driver_data(path.c_str(), kDos50);
    const std::string after = read_file(image_path);
    SCOPED_TRACE(fault_description(n, n < files.calls.size() ? files.calls[n] : FileOp::open, EIO));
    if (status == DRIVER_OK) {
      EXPECT_EQ(after, patched);
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

// A D88 floppy whose sectors stand in each track in reverse: patched
// through its map, it is the same disk as the bare image patched alike.
TEST_F(ImageRefusal, AD88FloppyIsPatchedThroughItsSectorMap) {
  const Geometry g{1024, 8, 2, 77};
  const std::string raw = dir / "RAW.HDM";
  write_file(raw, std::string(g.bytes(), '\0'));
  mformat(raw, 0, FatFormat{1024, 1232, 8, 2, 0});
  mmd(raw, 0, "/DOS");
  write_file(dir / "NECAIK1.DRV", synthetic_driver(kDos50));
  mcopy(raw, 0, dir / "NECAIK1.DRV", "/DOS/NECAIK1.DRV");
  const std::string sectors = read_file(raw);
  const std::vector<uint32_t> reversed = {8, 7, 6, 5, 4, 3, 2, 1};
  const std::string d88 = dir / "GAME.D88";
  write_file(d88, make_d88(sectors, g, reversed));
  ASSERT_EQ(d88_sectors(read_file(d88), g), sectors);

  custom_data.keys[22] = MOD_CTRL | 37;
  ASSERT_EQ(store_driver_data((raw + "::A:\\DOS\\NECAIK1.DRV").c_str(), kDos50), DRIVER_OK);
  const std::string patched = read_file(raw);
  ASSERT_EQ(identify_driver((d88 + "::A:\\DOS\\NECAIK1.DRV").c_str()), kDos50);
  ASSERT_EQ(store_driver_data((d88 + "::A:\\DOS\\NECAIK1.DRV").c_str(), kDos50), DRIVER_OK);
  EXPECT_EQ(d88_sectors(read_file(d88), g), patched);
  EXPECT_EQ(count_differences(read_file(d88), make_d88(sectors, g, reversed)),
            count_differences(patched, sectors));

  // Write-protected in its header: read, never written.
  write_file(d88, make_d88(sectors, g, reversed, true));
  const std::string locked = read_file(d88);
  EXPECT_EQ(identify_driver((d88 + "::A:\\DOS\\NECAIK1.DRV").c_str()), kDos50);
  EXPECT_EQ(store_driver_data((d88 + "::A:\\DOS\\NECAIK1.DRV").c_str(), kDos50), DRIVER_FILE_FAILED);
  EXPECT_EQ(image_failure(), ImageFailure::read_only);
  EXPECT_EQ(read_file(d88), locked);

  // A sector missing: a damaged disk, refused unchanged.
  write_file(d88, make_d88(sectors, g, reversed, false, {D88Sector{40, 1, 3}}));
  const std::string holed = read_file(d88);
  EXPECT_EQ(identify_driver((d88 + "::A:\\DOS\\NECAIK1.DRV").c_str()), DRIVER_FILE_FAILED);
  EXPECT_EQ(store_driver_data((d88 + "::A:\\DOS\\NECAIK1.DRV").c_str(), kDos50), DRIVER_FILE_FAILED);
  EXPECT_EQ(image_failure(), ImageFailure::damaged);
  EXPECT_NE(std::string(dos_error_reason()).find("missing"), std::string::npos) << dos_error_reason();
  EXPECT_EQ(read_file(d88), holed);
}

}  // namespace
