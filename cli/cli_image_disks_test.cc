// Disks as MS-DOS reads them, one table of recipes: each image is built by
// mformat and mcopy under headers written out from the formats' public
// layouts, then listed, read and written by the real program; mtools and
// fsck.fat judge what the write left, and a refused write leaves every
// byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_writer.h"
#include "testing/disk_images.h"
#include "testing/files.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kDos33c = 0;
constexpr int kDos50 = 3;

void put_le(std::string& bytes, uint64_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// What a recipe made: DISK.IMG in the directory, and where mtools finds the
// volume each drive letter should reach (in VIEW.IMG when the image is not
// one mtools reads, made by view from the image's bytes).
struct Built {
  std::vector<uint64_t> volumes;  // by drive letter: A: first
  std::vector<uint64_t> sizes;
  std::function<std::string(const std::string&)> view;
};

using Recipe = std::function<Built(const TestTempDir&)>;

// Two partitions on a hard disk of 40 cylinders of 8 heads by 17 sectors
// of 512 bytes, cylinders 1-19 and 20-39, with the given system bytes; the
// first holds a DOS5.0 driver in \DOS, the second a DOS3.3C one in the
// root. hidden: the boot sectors' hidden-sector counts, or 0 as mtools
// leaves them when told so.
struct TwoPartitions {
  DiskFormat format = DiskFormat::hdi;
  uint8_t first_system = 0xA1, second_system = 0xA1;
  bool hidden = true;
  bool format_first = true;
  bool end_sector_and_head = true;  // false: 0 in the entries, as some tools leave them
};

const Geometry kDisk{512, 17, 8, 40};

Built two_partitions(const TestTempDir& dir, const TwoPartitions& t) {
  const std::string image = dir / "DISK.IMG";
  write_file(image, make_disk(t.format, kDisk,
                              {TablePartition{0xA0, t.first_system, 1, 19, "MS-DOS 5.00"},
                               TablePartition{0xA0, t.second_system, 20, 39, "MS-DOS 5.00"}}));
  if (!t.end_sector_and_head) {
    std::string bytes = read_file(image);
    const uint64_t table = header_size(t.format) + kDisk.sector_size;
    for (uint64_t entry : {table, table + 32}) bytes.replace(entry + 12, 2, std::string(2, '\0'));
    write_file(image, bytes);
  }
  const uint64_t a = cylinder_offset(t.format, kDisk, 1), b = cylinder_offset(t.format, kDisk, 20);
  const uint32_t cylinder = 8 * 17;
  dir.write("NEW50.DRV", synthetic_driver(kDos50));
  dir.write("OLD33.DRV", synthetic_driver(kDos33c));
  if (t.format_first) {
    mformat(image, a, FatFormat{1024, 19 * cylinder / 2, 17, 8, t.hidden ? 1 * cylinder : 0});
    mmd(image, a, "/DOS");
    mcopy(image, a, dir / "NEW50.DRV", "/DOS/NECAIK1.DRV");
  }
  mformat(image, b, FatFormat{512, 20 * cylinder, 17, 8, t.hidden ? 20 * cylinder : 0});
  mcopy(image, b, dir / "OLD33.DRV", "/NECAIK1.DRV");
  return Built{{a, b}, {19ull * cylinder * 512, 20ull * cylinder * 512}, {}};
}

// The volume at offset as MS-DOS 3.3D lays out its boot sector: the
// hidden sectors in four bytes at 0x18, where later systems keep the
// sectors per track and the heads.
void as_dos33d(const std::string& image, uint64_t offset, uint32_t hidden) {
  std::string bytes = read_file(image);
  put_le(bytes, offset + 0x18, hidden, 4);
  put_le(bytes, offset + 0x1C, 0, 4);
  write_file(image, bytes);
}

// One partition of a THD disk (256-byte sectors, 8 heads of 33) from
// cylinder 1, its volume in 512-byte logical sectors, the DOS5.0 driver in
// \DOS; then junk where a table of 512-byte sectors would go on, and
// trailing bytes after the last cylinder.
Built thd(const TestTempDir& dir, bool junk_after_table, size_t trailing) {
  const std::string image = dir / "DISK.IMG";
  const Geometry g{256, 33, 8, 20};
  std::string bytes = make_disk(DiskFormat::thd, g, {TablePartition{0xA0, 0xA1, 1, 19, "MS-DOS 3.30"}});
  // The third sector: what the entries past the eighth would be read from.
  if (junk_after_table) bytes.replace(256 + 2 * 256, 256, std::string(256, '\x5A'));
  write_file(image, bytes);
  const uint64_t a = cylinder_offset(DiskFormat::thd, g, 1);
  mformat(image, a, FatFormat{512, 19 * 8 * 33 / 2, 33, 8, 8 * 33});
  dir.write("NEW50.DRV", synthetic_driver(kDos50));
  mmd(image, a, "/DOS");
  mcopy(image, a, dir / "NEW50.DRV", "/DOS/NECAIK1.DRV");
  if (trailing) write_file(image, read_file(image) + std::string(trailing, '\x1A'));
  return Built{{a}, {19ull * 8 * 33 * 256}, {}};
}

// A 2HD floppy (77 cylinders, 2 heads, 8 sectors of 1024 bytes) in the
// standard layout of its media, the DOS5.0 driver in its root.
const Geometry k2hd{1024, 8, 2, 77};
std::string floppy_2hd(const TestTempDir& dir) {
  const std::string flat = dir / "FLAT.IMG";
  write_file(flat, std::string(k2hd.bytes(), '\0'));
  mformat(flat, 0, FatFormat{1024, 1232, 8, 2, 0, 1, 6});
  std::string bytes = read_file(flat);
  // The media byte of the 2HD layout, in the BPB and both FATs.
  bytes[21] = '\xFE';
  bytes[1024] = '\xFE';
  bytes[3 * 1024] = '\xFE';
  write_file(flat, bytes);
  dir.write("NEW50.DRV", synthetic_driver(kDos50));
  mcopy(flat, 0, dir / "NEW50.DRV", "/NECAIK1.DRV");
  return read_file(flat);
}

// The boot sector's BPB zeroed, as early PC-98 floppies have none.
std::string without_bpb(std::string bytes, uint64_t at) {
  bytes.replace(at + 11, 25, std::string(25, '\0'));
  return bytes;
}

// A D88 image whose tracks stand in the file last first, each where the
// track table says.
std::string tracks_reversed(const std::string& d88) {
  struct Track {
    int index;
    uint32_t at, length;
  };
  std::vector<Track> tracks;
  const auto u32 = [&d88](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(d88.at(at + i));
    return v;
  };
  for (int t = 0; t < 164; ++t) {
    if (const uint32_t at = u32(0x20 + 4 * t)) tracks.push_back(Track{t, at, 0});
  }
  for (size_t i = 0; i < tracks.size(); ++i) {
    tracks[i].length =
        (i + 1 < tracks.size() ? tracks[i + 1].at : static_cast<uint32_t>(d88.size())) - tracks[i].at;
  }
  std::string out = d88.substr(0, 0x2B0);
  for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) {
    put_le(out, 0x20 + 4 * it->index, out.size(), 4);
    out += d88.substr(it->at, it->length);
  }
  return out;
}

// The one-partition HDI of the other tests, with the DOS5.0 driver in \DOS
// and a text of three clusters, then changed by spoil.
Built test_hdi(const TestTempDir& dir, const std::function<void(std::string&, uint64_t)>& spoil) {
  const TestHdi hdi = make_test_hdi(dir / "DISK.IMG", {{"DOS/NECAIK1.DRV", synthetic_driver(kDos50)},
                                                       {"README.TXT", std::string(3000, 'r')}});
  std::string bytes = read_file(hdi.path);
  if (spoil) spoil(bytes, hdi.volume_offset);
  write_file(hdi.path, bytes);
  return Built{{hdi.volume_offset}, {hdi.volume_size}, {}};
}

// The directory entry of a root file by its 11 bytes.
size_t entry_of(const std::string& bytes, uint64_t volume, const std::string& name11) {
  const size_t at = bytes.find(name11, volume);
  EXPECT_NE(at, std::string::npos) << name11;
  return at;
}

// FAT12 entry n of the FAT at fat: 12 bits at n * 3 / 2, the high ones of
// the pair for an odd n.
void put_fat12(std::string& bytes, uint64_t fat, uint32_t n, uint16_t value) {
  const uint64_t at = fat + n + n / 2;
  uint16_t pair =
      static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
  pair = (n & 1) ? static_cast<uint16_t>((pair & 0x000F) | (value << 4))
                 : static_cast<uint16_t>((pair & 0xF000) | (value & 0x0FFF));
  bytes[at] = static_cast<char>(pair & 0xFF);
  bytes[at + 1] = static_cast<char>(pair >> 8);
}

// The text's chain goes from its first cluster to one of the given FAT
// value (free, bad, reserved), in both copies of the FAT (reserved sectors
// and FAT sizes from the BPB, sectors of 1024 bytes).
Built readme_chain_ends_in(const TestTempDir& d, uint16_t value) {
  return test_hdi(d, [value](std::string& bytes, uint64_t v) {
    const auto u16 = [&bytes](uint64_t at) {
      return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) |
                                   (static_cast<uint8_t>(bytes[at + 1]) << 8));
    };
    const uint32_t first = u16(entry_of(bytes, v, "README  TXT") + 26);
    const uint64_t fat = v + u16(v + 14) * 1024, fat_bytes = u16(v + 22) * 1024;
    put_fat12(bytes, fat, first, value);
    put_fat12(bytes, fat + fat_bytes, first, value);
  });
}

struct DiskCase {
  const char* name;
  Recipe make;
  const char* letters;  // each listed partition's letter, "--" for none
  int show_status;
  const char* read;  // a driver's path inside; nullptr: none read
  int read_status;
  const char* read_build;  // the build the read must find
  const char* write;       // a new data file's path inside
  int write_status;
  int written_volume;  // the drive letter's index whose volume must hold it
  const char* reason;  // in the first failure's message, when any fails
};

const DiskCase kCases[] = {
    // The letter goes by the table entry: a damaged volume keeps its letter.
    {"FirstBootSectorDamaged",
     [](const TestTempDir& d) {
       Built b = two_partitions(d, {});
       std::string bytes = read_file(d / "DISK.IMG");
       bytes.replace(b.volumes[0], 64, std::string(64, '\0'));
       write_file(d / "DISK.IMG", bytes);
       return b;
     },
     "A: B:", 5, "A:\\DOS\\NECAIK1.DRV", 5, nullptr, "A:\\NEW.DAT", 5, 0, "boot sector"},
    {"SecondPartitionBesideADamagedFirst",
     [](const TestTempDir& d) {
       Built b = two_partitions(d, {});
       std::string bytes = read_file(d / "DISK.IMG");
       bytes.replace(b.volumes[0], 64, std::string(64, '\0'));
       write_file(d / "DISK.IMG", bytes);
       return b;
     },
     "A: B:", 5, "B:\\NECAIK1.DRV", 0, "DOS3.3C", "B:\\NEW.DAT", 0, 1, "boot sector"},
    {"FirstEntryPastTheDisk",
     [](const TestTempDir& d) {
       Built b = two_partitions(d, {});
       std::string bytes = read_file(d / "DISK.IMG");
       put_le(bytes, 4096 + 512 + 10, 500, 2);  // the first entry's first cylinder
       write_file(d / "DISK.IMG", bytes);
       return b;
     },
     "A: B:", 5, "B:\\NECAIK1.DRV", 0, "DOS3.3C", "A:\\NEW.DAT", 5, 0, "past the end of the disk"},
    // A sleeping partition, and a FAT32 one, get no letter: the next is A:.
    {"SleepingPartitionFirst",
     [](const TestTempDir& d) {
       Built b = two_partitions(d, {DiskFormat::hdi, 0x21, 0xA1});
       b.volumes.erase(b.volumes.begin());
       b.sizes.erase(b.sizes.begin());
       return b;
     },
     "-- A:", 0, "A:\\NECAIK1.DRV", 0, "DOS3.3C", "A:\\NEW.DAT", 0, 0, ""},
    {"Fat32PartitionFirst",
     [](const TestTempDir& d) {
       Built b = two_partitions(d, {DiskFormat::hdi, 0xE1, 0xA1});
       b.volumes.erase(b.volumes.begin());
       b.sizes.erase(b.sizes.begin());
       return b;
     },
     "-- A:", 0, "A:\\NECAIK1.DRV", 0, "DOS3.3C", "A:\\NEW.DAT", 0, 0, ""},
    {"NoSuchDrive",
     [](const TestTempDir& d) {
       return two_partitions(d, {DiskFormat::hdi, 0x21, 0xA1});
     },
     "-- A:", 0, "B:\\NECAIK1.DRV", 3, nullptr, "B:\\NEW.DAT", 6, 0, "no such drive"},
    // Bare disks, known by their partition table alone.
    {"BareDiskFromMtools",
     [](const TestTempDir& d) {
       return two_partitions(d, {DiskFormat::raw, 0xA1, 0xA1, false});
     },
     "A: B:", 0, "B:\\NECAIK1.DRV", 0, "DOS3.3C", "A:\\NEW.DAT", 0, 0, ""},
    {"BareDiskKnownByItsBootSectors",
     [](const TestTempDir& d) {
       return two_partitions(d, {DiskFormat::raw, 0xA1, 0xA1, true, true, false});
     },
     "A: B:", 0, "B:\\NECAIK1.DRV", 0, "DOS3.3C", "A:\\NEW.DAT", 0, 0, ""},
    {"BareDiskOfDos33dKnownByItsBootSectors",
     [](const TestTempDir& d) {
       Built b = two_partitions(d, {DiskFormat::raw, 0xA1, 0xA1, true, true, false});
       as_dos33d(d / "DISK.IMG", b.volumes[0], 8 * 17);
       as_dos33d(d / "DISK.IMG", b.volumes[1], 20 * 8 * 17);
       return b;
     },
     "A: B:", 0, "A:\\DOS\\NECAIK1.DRV", 0, "DOS5.0", "B:\\NEW.DAT", 0, 1, ""},
    {"BareDiskOfDos33d",
     [](const TestTempDir& d) {
       Built b = two_partitions(d, {DiskFormat::raw});
       as_dos33d(d / "DISK.IMG", b.volumes[0], 8 * 17);
       as_dos33d(d / "DISK.IMG", b.volumes[1], 20 * 8 * 17);
       return b;
     },
     "A: B:", 0, "A:\\DOS\\NECAIK1.DRV", 0, "DOS5.0", "B:\\NEW.DAT", 0, 1, ""},
    {"BareDiskWhoseFirstPartitionIsNotDos",
     [](const TestTempDir& d) {
       Built b = two_partitions(d, {DiskFormat::raw, 0xE2, 0xA1, true, false});
       b.volumes.erase(b.volumes.begin());
       b.sizes.erase(b.sizes.begin());
       return b;
     },
     "-- A:", 0, "A:\\NECAIK1.DRV", 0, "DOS3.3C", "A:\\NEW.DAT", 0, 0, ""},
    // 256-byte sectors: a table of 8 entries, whatever follows it.
    {"ThdWithBytesAfterItsTable", [](const TestTempDir& d) { return thd(d, true, 0); }, "A:", 0,
     "A:\\DOS\\NECAIK1.DRV", 0, "DOS5.0", "A:\\NEW.DAT", 0, 0, ""},
    {"ThdWithTrailingBytes", [](const TestTempDir& d) { return thd(d, false, 1000); }, "A:", 0,
     "A:\\DOS\\NECAIK1.DRV", 0, "DOS5.0", "A:\\NEW.DAT", 0, 0, ""},
    {"D88WithItsTracksLastFirst",
     [](const TestTempDir& d) {
       const std::string flat = floppy_2hd(d);
       write_file(d / "DISK.IMG", tracks_reversed(make_d88(flat, k2hd, {1, 2, 3, 4, 5, 6, 7, 8})));
       return Built{{0}, {k2hd.bytes()}, [](const std::string& image) { return d88_sectors(image, k2hd); }};
     },
     "A:", 0, "A:\\NECAIK1.DRV", 0, "DOS5.0", "A:\\NEW.DAT", 0, 0, ""},
    // A floppy without FAT parameters: in an FDI by its header's geometry
    // and its media's standard layout; bare, refused for what it lacks.
    {"FdiWithoutBpb",
     [](const TestTempDir& d) {
       const std::string flat = floppy_2hd(d);
       write_file(d / "DISK.IMG", image_header(DiskFormat::fdi, k2hd) + without_bpb(flat, 0));
       const std::string boot = flat.substr(0, 64);
       return Built{{4096}, {k2hd.bytes()}, [boot](const std::string& image) {
                      std::string fixed = image;
                      fixed.replace(4096, 64, boot);
                      return fixed;
                    }};
     },
     "A:", 0, "A:\\NECAIK1.DRV", 0, "DOS5.0", "A:\\NEW.DAT", 0, 0, ""},
    {"BareFloppyWithoutBpb",
     [](const TestTempDir& d) {
       write_file(d / "DISK.IMG", without_bpb(floppy_2hd(d), 0));
       return Built{{0}, {k2hd.bytes()}, {}};
     },
     "", 5, "A:\\NECAIK1.DRV", 5, nullptr, "A:\\NEW.DAT", 5, 0, "holds no FAT parameters"},
    {"D88CutShort",
     [](const TestTempDir& d) {
       const std::string d88 = make_d88(floppy_2hd(d), k2hd, {1, 2, 3, 4, 5, 6, 7, 8});
       write_file(d / "DISK.IMG", d88.substr(0, d88.size() / 2));
       return Built{};
     },
     "", 5, "A:\\NECAIK1.DRV", 5, nullptr, "A:\\NEW.DAT", 5, 0, "the D88 header"},
    // A volume that is not whole is read where the damage does not reach,
    // and never written.
    {"ChainLongerThanItsFile",
     [](const TestTempDir& d) {
       return test_hdi(d, [](std::string& bytes, uint64_t v) {
         put_le(bytes, entry_of(bytes, v, "README  TXT") + 28, 10, 4);
       });
     },
     "A:", 5, "A:\\DOS\\NECAIK1.DRV", 0, "DOS5.0", "A:\\NEW.DAT", 6, 0, "longer than its file"},
    {"ChainShorterThanItsFile",
     [](const TestTempDir& d) {
       return test_hdi(d, [](std::string& bytes, uint64_t v) {
         put_le(bytes, entry_of(bytes, v, "README  TXT") + 28, 9000, 4);
       });
     },
     "A:", 5, "A:\\DOS\\NECAIK1.DRV", 0, "DOS5.0", "A:\\NEW.DAT", 6, 0, "shorter than its file"},
    {"ChainIntoAFreeCluster", [](const TestTempDir& d) { return readme_chain_ends_in(d, 0x000); }, "A:", 5,
     "A:\\DOS\\NECAIK1.DRV", 0, "DOS5.0", "A:\\NEW.DAT", 6, 0, "free cluster"},
    {"ChainIntoABadCluster", [](const TestTempDir& d) { return readme_chain_ends_in(d, 0xFF7); }, "A:", 5,
     "A:\\DOS\\NECAIK1.DRV", 0, "DOS5.0", "A:\\NEW.DAT", 6, 0, "bad cluster"},
    {"ChainIntoAReservedCluster", [](const TestTempDir& d) { return readme_chain_ends_in(d, 0xFF0); },
     "A:", 5, "A:\\DOS\\NECAIK1.DRV", 0, "DOS5.0", "A:\\NEW.DAT", 6, 0, "reserved cluster"},
    {"FatCopiesDiffer",
     [](const TestTempDir& d) {
       return test_hdi(d, [](std::string& bytes, uint64_t v) {
         // A free entry near the end of the second copy (reserved 1 sector
         // of 1024; the FAT's size from the BPB).
         const uint32_t fat_sectors =
             static_cast<uint8_t>(bytes[v + 22]) | (static_cast<uint8_t>(bytes[v + 23]) << 8);
         bytes[v + 1024 + 2 * fat_sectors * 1024 - 1] = '\x01';
       });
     },
     "A:", 0, "A:\\DOS\\NECAIK1.DRV", 0, "DOS5.0", "A:\\NEW.DAT", 6, 0, "copies of the volume's FAT differ"},
    {"RootOf65535Entries",
     [](const TestTempDir& d) {
       return test_hdi(d, [](std::string& bytes, uint64_t v) { put_le(bytes, v + 17, 65535, 2); });
     },
     "A:", 0, nullptr, 0, nullptr, "A:\\NEW.DAT", 6, 0, "whole sectors"},
    // Reasons that name the container.
    {"DamagedHdiHeader",
     [](const TestTempDir& d) {
       Built b = two_partitions(d, {});
       std::string bytes = read_file(d / "DISK.IMG");
       put_le(bytes, 12, 2 * bytes.size(), 4);
       write_file(d / "DISK.IMG", bytes);
       return b;
     },
     "", 5, "A:\\DOS\\NECAIK1.DRV", 5, nullptr, "A:\\NEW.DAT", 5, 0, "the HDI header"},
    // Names MS-DOS cannot open.
    {"DeviceName", [](const TestTempDir& d) { return test_hdi(d, {}); }, "A:", 0, nullptr, 0, nullptr,
     "A:\\NUL.DAT", 6, 0, "MS-DOS device"},
    {"DeviceNameAlone", [](const TestTempDir& d) { return test_hdi(d, {}); }, "A:", 0, nullptr, 0, nullptr,
     "A:\\CON", 6, 0, "MS-DOS device"},
    {"NameWithABlank", [](const TestTempDir& d) { return test_hdi(d, {}); }, "A:", 0, nullptr, 0, nullptr,
     "A:\\A B.DAT", 6, 0, "blank"},
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class ImageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_tool("mtype -V") != 0 || run_tool("fsck.fat --help") == 127)
      GTEST_SKIP() << "no mtools or dosfstools";
    reset_defaults();
    custom_data.modes[7] = 0x58;
    ASSERT_EQ(write_data_file(dir.file("MY.DAT").c_str()), DATA_OK);
    reset_defaults();
    // What a new data file holds, written to the host as the oracle.
    ASSERT_EQ(kanatune({"convert", "MY.DAT", "EXPECT.DAT"}).status, 0);
  }
  void TearDown() override { reset_defaults(); }
  ProgramResult kanatune(const std::vector<std::string>& args) {
    ProgramOptions options;
    options.dir = dir.path();
    options.env = {"LC_ALL=C"};
    return run_kanatune(args, options);
  }
  TestTempDir dir;
};

// Each line of a listing that starts a partition: its letter or "--".
std::string letters_of(const std::string& listing) {
  std::string out;
  size_t at = 0;
  while (at < listing.size()) {
    const size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end - at);
    if (!line.empty() && line[0] != ' ' && line.rfind("container  ", 0) != 0) {
      out += (out.empty() ? "" : " ") + line.substr(0, 2);
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

class ImageDisks : public ImageFixture, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(ImageDisks, ListsReadsAndWritesAsMsDos) {
  const DiskCase& c = GetParam();
  const Built built = c.make(dir);
  const std::string before = dir.read("DISK.IMG");

  const ProgramResult shown = kanatune({"show", "DISK.IMG"});
  EXPECT_EQ(shown.status, c.show_status) << shown.out << shown.err;
  EXPECT_EQ(letters_of(shown.out), c.letters) << shown.out;
  if (c.show_status != 0) {
    EXPECT_NE(shown.err.find(c.reason), std::string::npos) << shown.err;
  }

  if (c.read) {
    const ProgramResult read = kanatune({"show", std::string("DISK.IMG::") + c.read});
    EXPECT_EQ(read.status, c.read_status) << read.err;
    if (c.read_build) {
      EXPECT_NE(read.out.find(c.read_build), std::string::npos) << read.out;
    }
    if (c.read_status != 0) {
      EXPECT_NE(read.err.find(c.reason), std::string::npos) << read.err;
    }
  }

  const ProgramResult wrote = kanatune({"convert", "MY.DAT", std::string("DISK.IMG::") + c.write});
  EXPECT_EQ(wrote.status, c.write_status) << wrote.err;
  if (c.write_status != 0) {
    EXPECT_NE(wrote.err.find(c.reason), std::string::npos) << wrote.err;
    EXPECT_EQ(dir.read("DISK.IMG"), before) << "a refused write changed the image";
    return;
  }
  // The judges: mtools finds the file in the volume that letter names, and
  // fsck.fat finds nothing wrong there.
  const std::string image = built.view
                                ? (dir.write("VIEW.IMG", built.view(dir.read("DISK.IMG"))), dir / "VIEW.IMG")
                                : dir / "DISK.IMG";
  std::string inner = c.write;
  inner = inner.substr(2);
  for (char& ch : inner) ch = ch == '\\' ? '/' : ch;
  const uint64_t volume = built.volumes.at(c.written_volume);
  EXPECT_EQ(mtype(image, volume, inner), dir.read("EXPECT.DAT"));
  std::string fsck;
  EXPECT_EQ(fsck_volume(image, volume, built.sizes.at(c.written_volume), &fsck), 0) << fsck;
  // And no other volume changed.
  const std::string after = dir.read("DISK.IMG");
  for (size_t v = 0; v < built.volumes.size() && !built.view; ++v) {
    if (static_cast<int>(v) == c.written_volume) continue;
    EXPECT_EQ(after.substr(built.volumes[v], built.sizes[v]),
              before.substr(built.volumes[v], built.sizes[v]));
  }
}

INSTANTIATE_TEST_SUITE_P(Recipes, ImageDisks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DiskCase>& info) {
                           return std::string(info.param.name);
                         });

class ImageNames : public ImageFixture {};

// An image whose own name holds "::" is named alone by it, and with a path
// inside the split stays at the last "::".
TEST_F(ImageNames, AnImageNamedWithTwoColons) {
  const Built built = test_hdi(dir, {});
  ASSERT_EQ(std::rename((dir / "DISK.IMG").c_str(), (dir / "A::B.HDI").c_str()), 0);
  for (const char* alone : {"./A::B.HDI", "A::B.HDI", "A::B.HDI::"}) {
    SCOPED_TRACE(alone);
    const ProgramResult r = kanatune({"show", alone});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(letters_of(r.out), "A:") << r.out;
  }
  const ProgramResult read = kanatune({"show", "A::B.HDI::A:\\DOS\\NECAIK1.DRV"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_NE(read.out.find("DOS5.0"), std::string::npos) << read.out;
  // Named alone where a driver is expected, it is its one driver.
  const uint64_t volume = built.volumes[0];
  const std::string driver = mtype(dir / "A::B.HDI", volume, "/DOS/NECAIK1.DRV");
  const ProgramResult patched = kanatune({"convert", "MY.DAT", "A::B.HDI"});
  EXPECT_EQ(patched.status, 0) << patched.err;
  EXPECT_NE(mtype(dir / "A::B.HDI", volume, "/DOS/NECAIK1.DRV"), driver);
}

// Two writers of the same new name, started together: exactly one makes
// it, the other finds it there, every time.
TEST_F(ImageNames, TwoWritersOfOneNewFileOneWinner) {
  const Built built = test_hdi(dir, {});
  for (int round = 0; round < 25; ++round) {
    const std::string name = "A:\\NEW" + std::to_string(round) + ".DAT";
    auto first = std::async(std::launch::async, [&] {
      return kanatune({"convert", "MY.DAT", "DISK.IMG::" + name});
    });
    auto second = std::async(std::launch::async, [&] {
      return kanatune({"convert", "MY.DAT", "DISK.IMG::" + name});
    });
    const ProgramResult a = first.get(), b = second.get();
    const int low = std::min(a.status, b.status), high = std::max(a.status, b.status);
    ASSERT_EQ(low, 0) << a.err << b.err;
    ASSERT_EQ(high, 7) << a.err << b.err;
  }
  std::string fsck;
  EXPECT_EQ(fsck_volume(dir / "DISK.IMG", built.volumes[0], built.sizes[0], &fsck), 0) << fsck;
  EXPECT_EQ(mtype(dir / "DISK.IMG", built.volumes[0], "/NEW24.DAT"), dir.read("EXPECT.DAT"));
}

}  // namespace
