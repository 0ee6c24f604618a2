// The driver patched, and data files written, inside every container of
// the other emulators: a flat disk made by mtools is wrapped by the test's
// own writer, the product works on the container, and the test's own
// reader unwraps it again for mtype and fsck.fat to judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "dos/dos_error.h"
#include "image/image_file.h"
#include "sysfile/driver_reader.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/disk_containers.h"
#include "testing/disk_images.h"
#include "testing/faulty_file_system.h"
#include "testing/note_file.h"
#include "testing/program_state.h"
#include "testing/synthetic_driver.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kDos50 = 3;

// The last failure's reason of our own, "" for none.
std::string last_reason() {
  const char* reason = dos_error_reason();
  return reason ? reason : "";
}
const Geometry kFloppy{1024, 8, 2, 77};
const Geometry kHardDisk{512, 17, 8, 40};
const std::vector<uint32_t> kShuffled{3, 8, 1, 6, 2, 7, 4, 5};

struct ContainerCase {
  const char* name;
  Container container;
  bool hard_disk;
  WrapOptions options;
  const char* file;   // the image's name: the extension users give it
  const char* shown;  // the container as show names it
  int copies;         // how many times each sector stands in the file
};

// clang-format off
const ContainerCase kCases[] = {
    {"NfdR0", Container::nfd_r0, false, {kShuffled}, "DISK.NFD", "NFD r0", 1},
    {"NfdR1", Container::nfd_r1, false, {kShuffled}, "DISK.NFD", "NFD r1", 1},
    {"NfdR1Retries", Container::nfd_r1, false, {kShuffled, -1, 2}, "DISK.NFD", "NFD r1", 3},
    {"Virtual98Fdd", Container::v98_fdd, false, {kShuffled}, "DISK.FDD", "Virtual98 FDD", 1},
    {"Dcp", Container::dcp, false, {}, "DISK.DCP", "DCP/DCU", 1},
    {"Dim", Container::dim, false, {}, "DISK.DIM", "DIM", 1},
    {"Dip", Container::dip, false, {}, "DISK.DIP", "DIP", 1},
    {"Slh", Container::slh, true, {}, "DISK.SLH", "SLH", 1},
    {"Virtual98Hdd", Container::v98_hdd, true, {}, "DISK.HDD", "Virtual98 HDD", 1},
    {"DynamicVhd", Container::vhd_dynamic, true, {}, "DISK.VHD", "dynamic VHD", 1},
};
// clang-format on

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

// A flat disk with the driver in A:\DOS and a file beside it.
struct FlatDisk {
  std::string bytes;
  Geometry geometry;
  uint64_t volume_offset, volume_size;
};

FlatDisk make_flat(const TempDir& dir, bool hard_disk, const std::string& driver) {
  FlatDisk f;
  const std::string path = dir / "FLAT.IMG";
  if (hard_disk) {
    f.geometry = kHardDisk;
    write_file(path,
               make_disk(DiskFormat::raw, kHardDisk, {TablePartition{0xA0, 0xA1, 1, 39, "MS-DOS 5.00"}}));
    f.volume_offset = uint64_t{8} * 17 * 512;
    f.volume_size = uint64_t{39} * 8 * 17 * 512;
    mformat(path, f.volume_offset,
            FatFormat{1024, static_cast<uint32_t>(f.volume_size / 1024), 17, 8, 8 * 17});
  } else {
    f.geometry = kFloppy;
    write_file(path, std::string(kFloppy.bytes(), '\0'));
    f.volume_offset = 0;
    f.volume_size = kFloppy.bytes();
    mformat(path, 0, FatFormat{1024, 1232, 8, 2, 0});
  }
  mmd(path, f.volume_offset, "/DOS");
  write_file(dir / "NECAIK1.DRV", driver);
  mcopy(path, f.volume_offset, dir / "NECAIK1.DRV", "/DOS/NECAIK1.DRV");
  write_file(dir / "README.TXT", "kept as it is\r\n");
  mcopy(path, f.volume_offset, dir / "README.TXT", "/README.TXT");
  f.bytes = read_file(path);
  return f;
}

class Containers : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    if (run_tool("mtype -V") != 0 || run_tool("fsck.fat --help") > 1)
      GTEST_SKIP() << "no mtools or dosfstools";
  }
  void TearDown() override { discard_note(); }

  // The flat disk the container holds now, judged by fsck.fat.
  std::string unwrapped(Container c, const std::string& image, const FlatDisk& flat) {
    const std::string bytes = unwrap_disk(c, read_file(image), flat.geometry);
    EXPECT_EQ(bytes.size(), flat.bytes.size());
    write_file(dir / "UNWRAPPED.IMG", bytes);
    std::string report;
    EXPECT_EQ(fsck_volume(dir / "UNWRAPPED.IMG", flat.volume_offset, flat.volume_size, &report), 0) << report;
    return bytes;
  }
  std::string unwrapped_path() { return dir / "UNWRAPPED.IMG"; }

  // What the patch gives on a bare copy of the driver.
  std::string patched_bare(const std::string& driver) {
    const std::string path = dir / "BARE.DRV";
    write_file(path, driver);
    EXPECT_EQ(store_driver_data(path.c_str(), kDos50), DRIVER_OK);
    return read_file(path);
  }

  TempDir dir;
};

class ContainerCases : public Containers, public ::testing::WithParamInterface<ContainerCase> {};

// Listed with its container named, the driver patched in place as on a
// bare copy with no other byte of the disk changed, and a data file
// written that mtools reads back.
TEST_P(ContainerCases, PatchesTheDriverAndTakesADataFile) {
  const ContainerCase& c = GetParam();
  const std::string driver = synthetic_driver(kDos50);
  const FlatDisk flat = make_flat(dir, c.hard_disk, driver);
  const std::string image = dir / c.file;
  write_file(image, wrap_disk(c.container, flat.bytes, flat.geometry, c.options));
  ASSERT_EQ(unwrap_disk(c.container, read_file(image), flat.geometry), flat.bytes)
      << "the test's own round trip";

  std::vector<ImageVolumeInfo> volumes;
  std::string container;
  ASSERT_TRUE(list_disk_image(image.c_str(), &volumes, &container)) << last_reason();
  EXPECT_EQ(container, c.shown);
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].letter, 'A');
  EXPECT_EQ(volumes[0].files, (std::vector<std::string>{"A:\\DOS\\NECAIK1.DRV", "A:\\README.TXT"}));

  const std::string inside = image + "::A:\\DOS\\NECAIK1.DRV";
  ASSERT_EQ(identify_driver(inside.c_str()), kDos50);
  ASSERT_EQ(load_driver_data(inside.c_str(), kDos50), DRIVER_OK);
  custom_data.keys[22] = MOD_CTRL | 37;  // CTRL + D: the letter layout, hook and all
  custom_data.modes[7] = 0x58;
  const std::string expected = patched_bare(driver);
  ASSERT_NE(expected, driver);
  const std::string before = read_file(image);
  ASSERT_EQ(store_driver_data(inside.c_str(), kDos50), DRIVER_OK) << last_reason();

  const std::string after = read_file(image);
  EXPECT_EQ(after.size(), before.size());
  const long changed = count_differences(driver, expected);
  // A VHD's bitmap may change with its sectors.
  if (c.container != Container::vhd_dynamic) {
    EXPECT_EQ(count_differences(before, after), changed * c.copies);
  }
  const std::string disk = unwrapped(c.container, image, flat);
  EXPECT_EQ(mtype(unwrapped_path(), flat.volume_offset, "/DOS/NECAIK1.DRV"), expected);
  EXPECT_EQ(count_differences(flat.bytes, disk), changed);

  const std::string data = "[KANATUNE 01.01]\r\n[NOTE]\r\n" + std::string(3000, 'n') + "\r\n";
  ASSERT_TRUE(image_write_file((image + "::A:\\MY.DAT").c_str(), data)) << last_reason();
  unwrapped(c.container, image, flat);
  EXPECT_EQ(mtype(unwrapped_path(), flat.volume_offset, "/MY.DAT"), data);
  EXPECT_EQ(mtype(unwrapped_path(), flat.volume_offset, "/README.TXT"), "kept as it is\r\n");
  EXPECT_EQ(mtype(unwrapped_path(), flat.volume_offset, "/DOS/NECAIK1.DRV"), expected);
  EXPECT_EQ(read_file(image).size(), before.size());
}

// Where a write needs bytes the container does not hold (tracks or blocks
// left out, sectors stored as a fill byte) or holds twice unequal, it
// fails naming the sector, and the image keeps every byte.
struct Refusal {
  const char* name;
  Container container;
  bool hard_disk;
  WrapOptions options;
  bool patch;  // the driver's patch refused, else a new data file of 200 KB
  const char* reason;
};

// clang-format off
const Refusal kRefusals[] = {
    {"NfdR0TracksLeftOut", Container::nfd_r0, false, {kShuffled, 20}, false,
     "the image holds no bytes for a sector the write needs"},
    {"NfdR1TracksLeftOut", Container::nfd_r1, false, {{}, 20}, false,
     "the image holds no bytes for a sector the write needs"},
    {"DcpTracksLeftOut", Container::dcp, false, {{}, 20}, false,
     "the image holds no bytes for a sector the write needs"},
    {"DimTracksLeftOut", Container::dim, false, {{}, 20}, false,
     "the image holds no bytes for a sector the write needs"},
    {"Virtual98FddFillSectors", Container::v98_fdd, false, {{}, -1, 0, false, true}, false,
     "the image holds no bytes for a sector the write needs"},
    {"NfdR1CopiesDiffer", Container::nfd_r1, false, {{}, -1, 1, true}, true,
     "a sector the write needs is stored more than once, and the copies differ"},
};
// clang-format on

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class ContainerRefusals : public Containers, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ContainerRefusals, RefuseWhatTheyCannotHoldAndKeepEveryByte) {
  const Refusal& r = GetParam();
  const std::string driver = synthetic_driver(kDos50);
  const FlatDisk flat = make_flat(dir, r.hard_disk, driver);
  const std::string image = dir / "DISK.IMG";
  write_file(image, wrap_disk(r.container, flat.bytes, flat.geometry, r.options));
  const std::string before = read_file(image);
  const std::string inside = image + "::A:\\DOS\\NECAIK1.DRV";
  ASSERT_EQ(identify_driver(inside.c_str()), kDos50);
  ASSERT_EQ(load_driver_data(inside.c_str(), kDos50), DRIVER_OK);
  if (r.patch) {
    custom_data.modes[7] = 0x58;
    EXPECT_NE(store_driver_data(inside.c_str(), kDos50), DRIVER_OK);
  } else {
    EXPECT_FALSE(image_write_file((image + "::A:\\MY.DAT").c_str(), std::string(200 * 1024, 'd')));
  }
  EXPECT_EQ(last_reason(), r.reason);
  EXPECT_NE(image_failure_where(), "");
  EXPECT_EQ(read_file(image), before);
}

// A new file goes round the sectors the container lacks, where the
// volume has free clusters enough beyond them.
TEST_F(Containers, ANewFileTakesTheClustersTheContainerHolds) {
  const std::string driver = synthetic_driver(kDos50);
  const FlatDisk flat = make_flat(dir, false, driver);
  const std::string data = "[KANATUNE 01.01]\r\n[NOTE]\r\n" + std::string(60 * 1024, 'n') + "\r\n";
  for (Container c : {Container::nfd_r0, Container::dcp}) {
    // Four tracks left out a little past the driver (which starts on track 1).
    WrapOptions hole;
    hole.absent_from_track = static_cast<int>(4 + driver.size() / (8 * 1024));
    hole.absent_to_track = hole.absent_from_track + 4;
    const std::string image = dir / "HOLE.IMG";
    write_file(image, wrap_disk(c, flat.bytes, flat.geometry, hole));
    ASSERT_TRUE(image_write_file((image + "::A:\\MY.DAT").c_str(), data)) << last_reason();
    unwrapped(c, image, flat);
    EXPECT_EQ(mtype(unwrapped_path(), flat.volume_offset, "/MY.DAT"), data);
    EXPECT_EQ(mtype(unwrapped_path(), flat.volume_offset, "/DOS/NECAIK1.DRV"), driver);
    // In two runs, round the hole.
    const std::string clusters = mshowfat(unwrapped_path(), flat.volume_offset, "/MY.DAT");
    EXPECT_EQ(std::count(clusters.begin(), clusters.end(), '<'), 2) << clusters;
  }
}

// A dynamic VHD takes a file into blocks it has not allocated yet: each
// new block goes where the footer was, with its table entry and its
// bitmap, and the footer follows it.
TEST_F(Containers, ADynamicVhdGrowsByTheBlocksAFileNeeds) {
  const FlatDisk flat = make_flat(dir, true, synthetic_driver(kDos50));
  const std::string image = dir / "DISK.VHD";
  write_file(image, wrap_disk(Container::vhd_dynamic, flat.bytes, flat.geometry));
  const std::string before = read_file(image);
  const std::string data = "[KANATUNE 01.01]\r\n[NOTE]\r\n" + std::string(200 * 1024, 'v') + "\r\n";
  ASSERT_TRUE(image_write_file((image + "::A:\\MY.DAT").c_str(), data)) << last_reason();
  const std::string after = read_file(image);
  EXPECT_GT(after.size(), before.size());
  EXPECT_EQ((after.size() - before.size()) % (64 * 1024 + 512), 0u) << "whole blocks, each with its bitmap";
  EXPECT_EQ(after.compare(after.size() - 512, 512, before, before.size() - 512, 512), 0) << "the footer";
  unwrapped(Container::vhd_dynamic, image, flat);
  EXPECT_EQ(mtype(unwrapped_path(), flat.volume_offset, "/MY.DAT"), data);
  EXPECT_EQ(mtype(unwrapped_path(), flat.volume_offset, "/README.TXT"), "kept as it is\r\n");
}

// A fault at any single file operation of that growth leaves the disk
// as it was, the image its old size too, or holding the whole new file.
TEST_F(Containers, AFaultWhileAVhdGrowsLeavesItOldOrWhole) {
  const FlatDisk flat = make_flat(dir, true, synthetic_driver(kDos50));
  const std::string image = dir / "DISK.VHD";
  const std::string before = wrap_disk(Container::vhd_dynamic, flat.bytes, flat.geometry);
  const std::string data = "[KANATUNE 01.01]\r\n[NOTE]\r\n" + std::string(150 * 1024, 'v') + "\r\n";
  const std::string path = image + "::A:\\MY.DAT";
  size_t calls = 0;
  {
    write_file(image, before);
    FaultyFileSystem counting;
    ASSERT_TRUE(image_write_file(path.c_str(), data));
    calls = counting.calls.size();
  }
  ASSERT_GT(read_file(image).size(), before.size());
  for (size_t n = 0; n < calls; ++n) {
    write_file(image, before);
    bool written = false;
    std::string fault;
    {
      FaultyFileSystem files;
      files.fail_call(n, EIO);
      written = image_write_file(path.c_str(), data);
      fault = fault_description(n, n < files.calls.size() ? files.calls[n] : FileOp::open, EIO);
    }
    SCOPED_TRACE(fault);
    if (written) {
      unwrapped(Container::vhd_dynamic, image, flat);
      EXPECT_EQ(mtype(unwrapped_path(), flat.volume_offset, "/MY.DAT"), data);
    } else {
      // Its old size, and the old disk but for clusters that were free,
      // which may hold some of the new file: the journal keeps nothing of them.
      EXPECT_EQ(read_file(image).size(), before.size());
      const std::string disk = unwrapped(Container::vhd_dynamic, image, flat);
      EXPECT_EQ(free_clusters_zeroed(disk, flat.volume_offset), free_clusters_zeroed(flat.bytes, flat.volume_offset));
      EXPECT_EQ(mtype(unwrapped_path(), flat.volume_offset, "/README.TXT"), "kept as it is\r\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Each, ContainerRefusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// Containers kanatune knows and does not read are refused for what they
// are; a write-protected one takes no write.
TEST_F(Containers, RefusesWhatItDoesNotReadByName) {
  const FlatDisk flat = make_flat(dir, true, synthetic_driver(kDos50));
  std::string differencing = wrap_disk(Container::vhd_dynamic, flat.bytes, flat.geometry);
  for (size_t at : {size_t{0}, differencing.size() - 512}) {
    differencing[at + 63] = 4;                                             // the disk type: differencing
    differencing[at + 67] = static_cast<char>(differencing[at + 67] - 1);  // its checksum, to match
  }
  write_file(dir / "CHILD.VHD", differencing);
  write_file(dir / "DISK.CHD", std::string("MComprHD") + std::string(4096, '\0'));
  for (const char* name : {"CHILD.VHD", "DISK.CHD"}) {
    std::vector<ImageVolumeInfo> volumes;
    EXPECT_FALSE(list_disk_image((dir / name).c_str(), &volumes)) << name;
    EXPECT_EQ(image_failure(), ImageFailure::damaged) << name;
    EXPECT_NE(last_reason().find(name[0] == 'C' ? "differencing VHD" : "MAME CHD"),
              std::string::npos)
        << last_reason();
  }

  const FlatDisk floppy = make_flat(dir, false, synthetic_driver(kDos50));
  WrapOptions locked;
  locked.write_protected = true;
  write_file(dir / "LOCKED.NFD", wrap_disk(Container::nfd_r1, floppy.bytes, floppy.geometry, locked));
  const std::string before = read_file(dir / "LOCKED.NFD");
  EXPECT_FALSE(image_write_file((dir / "LOCKED.NFD::A:\\MY.DAT").c_str(), "[KANATUNE 01.01]\r\n"));
  EXPECT_EQ(image_failure(), ImageFailure::read_only);
  EXPECT_EQ(last_reason(), "the image is write-protected");
  EXPECT_EQ(read_file(dir / "LOCKED.NFD"), before);
}

INSTANTIATE_TEST_SUITE_P(Each, ContainerCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ContainerCase>& info) { return info.param.name; });

}  // namespace
