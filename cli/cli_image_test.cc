// kanatune show and convert on disk images, run as the real binary, with
// mtools as the judge of what ends up in the image.
#include "cli/cli_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_writer.h"
#include "sysfile/driver_writer.h"
#include "testing/data_files.h"
#include "testing/disk_containers.h"
#include "testing/disk_images.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"

namespace {

using Json = nlohmann::json;

constexpr int kDos50 = 3;
constexpr int kDos33c = 0;
constexpr uint64_t kVolume = 4096 + 8 * 17 * 512;  // cylinder 1 of the HDI

class CliImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_tool("mtype -V") != 0) GTEST_SKIP() << "no mtools";
    // A data file that changes a key and the small-kana letter.
    reset_defaults();
    custom_data.keys[22] = MOD_CTRL | 37;
    custom_data.modes[7] = 0x58;
    ASSERT_EQ(write_data_file(dir.file("MY.DAT").c_str()), DATA_OK);
    reset_defaults();
    driver = synthetic_driver(kDos50);
    dir.write("BARE.DRV", driver);
    ASSERT_EQ(kanatune({"convert", "MY.DAT", "BARE.DRV"}).status, 0);
    patched = dir.read("BARE.DRV");
  }
  void TearDown() override {
    reset_defaults();
    discard_note();
  }
  ProgramResult kanatune(const std::vector<std::string>& args) { return run_kanatune(args, dir.path()); }
  // In a locale that shows no Japanese: the messages in English.
  ProgramResult kanatune_en(const std::vector<std::string>& args) {
    ProgramOptions options;
    options.dir = dir.path();
    options.env = {"LC_ALL=C"};
    return run_kanatune(args, options);
  }
  std::string in_image(const std::string& dos_path) { return mtype(dir / "DISK.HDI", kVolume, dos_path); }
  // The driver's first cluster (FAT12 entry 3, after the directory's
  // cluster 2) points at itself: bytes 4 and 5 of the FAT.
  void spoil_driver_chain() {
    std::string image = dir.read("DISK.HDI");
    const uint64_t fat = kVolume + 1024;  // one reserved sector
    image.at(fat + 4) = static_cast<char>((static_cast<uint8_t>(image.at(fat + 4)) & 0x0F) | 0x30);
    image.at(fat + 5) = 0x00;
    dir.write("DISK.HDI", image);
  }

  TestTempDir dir;
  std::string driver;
  std::string patched;  // the driver as the data file makes it
};

TEST_F(CliImage, ShowListsPartitionsWithTheirDriversAndDataFiles) {
  // Two FAT volumes and a partition of another system, by cylinders.
  const Geometry g{512, 17, 8, 40};
  write_file(dir / "DISK.HDI", make_disk(DiskFormat::hdi, g,
                                         {TablePartition{0xA0, 0xA1, 1, 19, "MS-DOS 5.00"},
                                          TablePartition{0x14, 0xE2, 20, 29, "OTHER"},
                                          TablePartition{0x20, 0xA1, 30, 39, "MS-DOS 5.00"}}));
  const uint64_t a = 4096 + 1 * 8 * 17 * 512, other = 4096 + 20 * 8 * 17 * 512, b = 4096 + 30 * 8 * 17 * 512;
  mformat(dir / "DISK.HDI", a, FatFormat{1024, 19 * 8 * 17 / 2, 17, 8, 1 * 8 * 17});
  mformat(dir / "DISK.HDI", b, FatFormat{512, 10 * 8 * 17, 17, 8, 30 * 8 * 17});
  ASSERT_EQ(run_tool("mlabel -i " + shell_quote(mtools_volume(dir / "DISK.HDI", a)) + " ::PC98"), 0);
  mmd(dir / "DISK.HDI", a, "/DOS");
  mcopy(dir / "DISK.HDI", a, dir / "BARE.DRV", "/DOS/NECAIK1.DRV");
  mcopy(dir / "DISK.HDI", a, dir / "MY.DAT", "/MY.DAT");
  dir.write("OLD.DRV", synthetic_driver(kDos33c));
  mmd(dir / "DISK.HDI", b, "/KT");
  mcopy(dir / "DISK.HDI", b, dir / "OLD.DRV", "/KT/OLD.DRV");
  mcopy(dir / "DISK.HDI", b, dir / "MY.DAT", "/KT/MY.DAT");
  dir.write("README.TXT", "just text\r\n");
  mcopy(dir / "DISK.HDI", b, dir / "README.TXT", "/README.TXT");

  const std::string expected = "container  HDI\n"
                               "A:  FAT12  partition 0xA1 active  offset " + std::to_string(a) + "  size " +
                               std::to_string(19 * 8 * 17 * 512) + "  PC98\n" +
                               "  DISK.HDI::A:\\DOS\\NECAIK1.DRV  driver DOS5.0  not loaded\n"
                               "  DISK.HDI::A:\\MY.DAT  data file\n"
                               "--  type 0xE2  partition 0xE2 active  offset " +
                               std::to_string(other) + "  size " + std::to_string(10 * 8 * 17 * 512) +
                               "  OTHER  (no drive letter: not an MS-DOS partition)\n" +
                               "B:  FAT12  partition 0xA1 active  offset " + std::to_string(b) + "  size " +
                               std::to_string(10 * 8 * 17 * 512) + "  MS-DOS 5.00\n" +
                               "  DISK.HDI::B:\\KT\\OLD.DRV  driver DOS3.3C  not loaded\n"
                               "  DISK.HDI::B:\\KT\\MY.DAT  data file\n";
  for (const char* given : {"DISK.HDI", "DISK.HDI::"}) {
    SCOPED_TRACE(given);
    const ProgramResult r = kanatune({"show", given});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
  // Several drivers: which one is meant is the user's to say.
  const ProgramResult several = kanatune({"convert", "MY.DAT", "DISK.HDI"});
  EXPECT_EQ(several.status, 3);
  EXPECT_NE(several.err.find("  DISK.HDI::A:\\DOS\\NECAIK1.DRV  driver DOS5.0  not loaded\n"), std::string::npos)
      << several.err;
  EXPECT_NE(several.err.find("  DISK.HDI::B:\\KT\\OLD.DRV  driver DOS3.3C  not loaded\n"), std::string::npos)
      << several.err;
  // A file in it shows as any file does.
  const ProgramResult one = kanatune({"show", "DISK.HDI::b:/kt/old.drv"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.substr(0, one.out.find('\n')), "システムファイル(DOS3.3C)");

  // As JSON: the listing as one object, the files in it as any file.
  const ProgramResult json = kanatune({"show", "--json", "DISK.HDI", "DISK.HDI::b:/kt/old.drv"});
  ASSERT_EQ(json.status, 0) << json.err;
  const size_t end = json.out.find('\n');
  ASSERT_NE(end, std::string::npos);
  const Json listing = Json::parse(json.out.substr(0, end));
  const Json expected_listing = {
      {"file", "DISK.HDI"},
      {"kind", "image"},
      {"container", "HDI"},
      {"partitions",
       {{{"drive", "A:"},
         {"file_system", "FAT12"},
         {"offset", a},
         {"size", 19 * 8 * 17 * 512},
         {"label", "PC98"},
         {"system", 0xA1},
         {"active", true},
         {"no_letter", nullptr},
         {"damaged", nullptr},
         {"files",
          {{{"file", "DISK.HDI::A:\\DOS\\NECAIK1.DRV"},
            {"kind", "driver"},
            {"build", "DOS5.0"},
            {"loaded_by", Json::array()}},
           {{"file", "DISK.HDI::A:\\MY.DAT"}, {"kind", "data"}, {"version", "KANATUNE 01.01"}}}}},
        {{"drive", nullptr},
         {"file_system", "type 0xE2"},
         {"offset", other},
         {"size", 10 * 8 * 17 * 512},
         {"label", "OTHER"},
         {"system", 0xE2},
         {"active", true},
         {"no_letter", "not an MS-DOS partition"},
         {"damaged", nullptr},
         {"files", Json::array()}},
        {{"drive", "B:"},
         {"file_system", "FAT12"},
         {"offset", b},
         {"size", 10 * 8 * 17 * 512},
         {"label", "MS-DOS 5.00"},
         {"system", 0xA1},
         {"active", true},
         {"no_letter", nullptr},
         {"damaged", nullptr},
         {"files",
          {{{"file", "DISK.HDI::B:\\KT\\OLD.DRV"},
            {"kind", "driver"},
            {"build", "DOS3.3C"},
            {"loaded_by", Json::array()}},
           {{"file", "DISK.HDI::B:\\KT\\MY.DAT"}, {"kind", "data"}, {"version", "KANATUNE 01.01"}}}}}}}};
  EXPECT_EQ(listing, expected_listing) << listing.dump(2);
  const Json inside = Json::parse(json.out.substr(end + 1));
  EXPECT_EQ(inside["file"], "DISK.HDI::b:/kt/old.drv");
  EXPECT_EQ(inside["kind"], "driver");
  EXPECT_EQ(inside["build"], "DOS3.3C");
  EXPECT_EQ(inside["functions"].size(), 45u);
}

// Into the image by its path or by the image alone, and out of it again.
TEST_F(CliImage, ConvertPatchesTheDriverInThePlaceItHas) {
  for (const char* target : {"DISK.HDI::A:\\DOS\\NECAIK1.DRV", "disk.hdi::/dos/necaik1.drv", "DISK.HDI"}) {
    SCOPED_TRACE(target);
    make_test_hdi(dir / "DISK.HDI",
                  {{"/DOS/NECAIK1.DRV", driver}, {"/CONFIG.SYS", "DEVICE=NECAIK1.DRV\r\n"}});
    const std::string before = dir.read("DISK.HDI");
    const ProgramResult r = kanatune({"convert", "MY.DAT", target});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(in_image("/DOS/NECAIK1.DRV"), patched);
    EXPECT_EQ(count_differences(before, dir.read("DISK.HDI")), count_differences(driver, patched));
  }
  const ProgramResult out = kanatune({"convert", "DISK.HDI::A:\\DOS\\NECAIK1.DRV", "OUT.DAT"});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(kanatune({"convert", "BARE.DRV", "BARE.DAT"}).status, 0);
  EXPECT_EQ(dir.read("OUT.DAT"), dir.read("BARE.DAT"));
}

TEST_F(CliImage, FailuresSayWhyAndLeaveTheImageAsItWas) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string said;  // on standard error
    bool spoil;        // the driver's chain loops
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"no such file", {"convert", "MY.DAT", "DISK.HDI::A:\\DOS\\OTHER.DRV"}, 3, "OTHER.DRV: cannot open the driver file: No such file or directory\n", false},
      {"no such drive", {"show", "DISK.HDI::C:\\DOS\\NECAIK1.DRV"}, 3, "cannot open the file: the image has no such drive\n", false},
      {"no image", {"show", "MY.DAT::A:\\NECAIK1.DRV"}, 3, "cannot open the file: not a disk image of a known format\n", false},
      {"no driver in it", {"convert", "MY.DAT", "EMPTY.HDI"}, 3, "EMPTY.HDI: cannot open the driver file: the image holds no driver of a known build\n", false},
      {"damaged, read", {"show", "DISK.HDI::A:\\DOS\\NECAIK1.DRV"}, 5, "reading failed: a cluster chain", true},
      {"damaged, written", {"convert", "MY.DAT", "DISK.HDI::A:\\DOS\\NECAIK1.DRV"}, 5, "reading failed: a cluster chain",
       true},
      {"damaged, alone", {"convert", "MY.DAT", "DISK.HDI"}, 5, "reading failed: a cluster chain", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_test_hdi(dir / "DISK.HDI", {{"/DOS/NECAIK1.DRV", driver}});
    make_test_hdi(dir / "EMPTY.HDI", {{"/AUTOEXEC.BAT", "PATH A:\\DOS\r\n"}});
    if (c.spoil) spoil_driver_chain();
    const std::string before = dir.read("DISK.HDI");
    const ProgramResult r = kanatune_en(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(dir.read("DISK.HDI"), before);
  }
}

// diff reads a file inside an image, or the image's one driver, as show
// does: what it says is what it says of bare copies.
TEST_F(CliImage, DiffComparesFilesInsideImages) {
  make_test_hdi(dir / "DISK.HDI", {{"/DOS/NECAIK1.DRV", driver}, {"/KT/MY.DAT", dir.read("MY.DAT")}});
  dir.write("ORIG.DRV", driver);
  const ProgramResult bare = kanatune({"diff", "ORIG.DRV", "BARE.DRV"});
  ASSERT_EQ(bare.status, 1) << bare.err;
  ASSERT_FALSE(bare.out.empty());
  for (const char* inside : {"DISK.HDI::A:\\DOS\\NECAIK1.DRV", "DISK.HDI"}) {
    SCOPED_TRACE(inside);
    const ProgramResult r = kanatune({"diff", inside, "BARE.DRV"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, bare.out);
  }
  const ProgramResult same = kanatune({"diff", "DISK.HDI::/kt/my.dat", "MY.DAT"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "");
  spoil_driver_chain();
  const ProgramResult damaged = kanatune_en({"diff", "MY.DAT", "DISK.HDI::A:\\DOS\\NECAIK1.DRV"});
  EXPECT_EQ(damaged.status, 5);
  EXPECT_EQ(damaged.err, "kanatune: DISK.HDI::A:\\DOS\\NECAIK1.DRV: reading failed: a cluster chain loops\n");
}

// The folder that holds the image is read once however many files the
// image holds and however many other files stand beside it.
TEST_F(CliImage, ShowReadsTheImagesFolderOnce) {
  if (run_tool("strace -V") != 0) GTEST_SKIP() << "no strace";
  std::vector<std::pair<std::string, std::string>> files = {{"/DOS/NECAIK1.DRV", driver}};
  for (int i = 0; i < 40; ++i) files.push_back({"/D" + std::to_string(i) + ".DAT", dir.read("MY.DAT")});
  make_test_hdi(dir / "DISK.HDI", files);
  for (int i = 0; i < 200; ++i) dir.write("OTHER" + std::to_string(i), "x");
  const std::string log = dir / "opens.log";
  ProgramOptions options;
  options.dir = dir.path();
  options.program = {"strace", "-f", "-qq", "-e", "trace=openat,fcntl", "-o", log,
                     "-E", "ASAN_OPTIONS=detect_leaks=0", KANATUNE_BINARY};
  for (const char* json : {"", "--json"}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args = {"show", "DISK.HDI"};
    if (*json) args.insert(args.begin() + 1, json);
    const ProgramResult r = run_kanatune(args, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("D39.DAT"), std::string::npos) << r.out;
    const std::string trace = dir.read("opens.log");
    size_t folder_reads = 0;
    for (size_t at = trace.find("O_DIRECTORY"); at != std::string::npos; at = trace.find("O_DIRECTORY", at + 1)) {
      ++folder_reads;
    }
    EXPECT_LE(folder_reads, 1u) << trace;
  }
}

// show of an image reads each directory once and each file's first
// bytes: twice the files in one folder, at most about twice the bytes read,
// as strace counts them.
TEST_F(CliImage, ShowReadsInProportionToTheFiles) {
  if (run_tool("strace -V") != 0) GTEST_SKIP() << "no strace";
  const std::string log = dir / "reads.log";
  ProgramOptions options;
  options.dir = dir.path();
  options.program = {"strace", "-f", "-qq", "-e", "trace=read,pread64", "-o", log,
                     "-E", "ASAN_OPTIONS=detect_leaks=0", KANATUNE_BINARY};
  const auto bytes_read = [&](int files) {
    std::vector<std::pair<std::string, std::string>> listed = {{"/DOS/NECAIK1.DRV", driver}};
    for (int i = 0; i < files; ++i) listed.push_back({"/D/F" + std::to_string(i) + ".DAT", dir.read("MY.DAT")});
    make_test_hdi(dir / "DISK.HDI", listed);
    const ProgramResult r = run_kanatune({"show", "DISK.HDI"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string trace = dir.read("reads.log");
    long total = 0;
    for (size_t at = trace.find(") = "); at != std::string::npos; at = trace.find(") = ", at + 1)) {
      total += std::atol(trace.c_str() + at + 4);
    }
    return total;
  };
  const long some = bytes_read(100);
  const long twice = bytes_read(200);
  EXPECT_LE(static_cast<double>(twice), 2.1 * static_cast<double>(some)) << some << " " << twice;
}

// Whether another program holds the image is looked for once a command:
// one write lease asked for (granted only to the one descriptor of a file),
// and each process's descriptors listed at most once, also for a driver
// patched, whose write checks again before it writes.
TEST_F(CliImage, OtherProgramsAreLookedForOnce) {
  if (run_tool("strace -V") != 0) GTEST_SKIP() << "no strace";
  const std::string log = dir / "opens.log";
  ProgramOptions options;
  options.dir = dir.path();
  options.program = {"strace", "-f", "-qq", "-e", "trace=openat,fcntl", "-o", log,
                     "-E", "ASAN_OPTIONS=detect_leaks=0", KANATUNE_BINARY};
  const auto count = [](const std::string& trace, const std::string& what) {
    size_t n = 0;
    for (size_t at = trace.find(what); at != std::string::npos; at = trace.find(what, at + 1)) ++n;
    return n;
  };
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"convert", "MY.DAT", "DISK.HDI"}, {"convert", "MY.DAT", "DISK.HDI::A:\\NEW.DAT"}}) {
    SCOPED_TRACE(args[2]);
    make_test_hdi(dir / "DISK.HDI", {{"/DOS/NECAIK1.DRV", driver}});
    const ProgramResult r = run_kanatune(args, options);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string trace = dir.read("opens.log");
    // A look is a write lease asked for, which only a file open nowhere
    // else gets, and where it is refused the processes looked through.
    const size_t looks = count(trace, "F_SETLEASE, F_WRLCK");
    EXPECT_EQ(looks, 1u) << trace;
    EXPECT_LE(count(trace, "\"/proc/1/fd\""), looks) << trace;
  }
}

// A host file whose name holds "::" is that file, not one in an image,
// beside paths into an image in the same command.
TEST_F(CliImage, HostFileNamedWithColonsIsTheHostFile) {
  make_test_hdi(dir / "DISK.HDI", {{"/OLD.DAT", data_test::example_file("in the image\n")}});
  dir.write("DISK.HDI::HOST.DAT", data_test::example_file("on the host\n"));
  const ProgramResult r = run_kanatune({"show", "DISK.HDI::HOST.DAT", "DISK.HDI::A:\\OLD.DAT"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("on the host"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("in the image"), std::string::npos) << r.out;
}

// One reason after the text: the image's own, in the user's language, or
// the system's where the image gave none.
// However often a command looks at the image (listing, identifying, a
// second look before the write, the write itself), it opens the image file
// once, as strace counts the opens.
TEST_F(CliImage, EachCommandOpensTheImageOnce) {
  if (run_tool("strace -V") != 0) GTEST_SKIP() << "no strace";
  const std::string log = dir / "opens.log";
  const std::vector<std::vector<std::string>> commands = {
      {"show", "DISK.HDI"},
      {"show", "--json", "DISK.HDI"},
      {"show", "DISK.HDI::A:\\DOS\\NECAIK1.DRV", "DISK.HDI::A:\\OLD.DAT"},
      {"convert", "MY.DAT", "DISK.HDI"},
      {"convert", "MY.DAT", "DISK.HDI::A:\\DOS\\NECAIK1.DRV"},
      {"convert", "DISK.HDI", "DISK.HDI::A:\\NEW.DAT"},
      {"convert", "--force", "DISK.HDI::A:\\OLD.DAT", "DISK.HDI::A:\\OLD.DAT"},
      {"convert", "DISK.HDI", "OUT.DAT"},
      {"diff", "DISK.HDI", "DISK.HDI::A:\\OLD.DAT"},
      {"diff", "DISK.HDI::A:\\OLD.DAT", "DISK.HDI::A:\\DOS\\NECAIK1.DRV"},
      {"check", "DISK.HDI::A:\\OLD.DAT"},
  };
  for (const std::vector<std::string>& args : commands) {
    std::string line;
    for (const std::string& a : args) line += " " + a;
    SCOPED_TRACE(line);
    make_test_hdi(dir / "DISK.HDI", {{"/DOS/NECAIK1.DRV", driver},
                                     {"/OLD.DAT", dir.read("MY.DAT")},
                                     {"/CONFIG.SYS", "DEVICE=\\DOS\\NECAIK1.DRV\r\n"}});
    ProgramOptions options;
    options.dir = dir.path();
    // LeakSanitizer cannot work under ptrace.
    options.program = {"strace", "-f", "-qq", "-e", "trace=openat,fcntl", "-o", log,
                       "-E", "ASAN_OPTIONS=detect_leaks=0", KANATUNE_BINARY};
    const ProgramResult r = run_kanatune(args, options);
    EXPECT_LE(r.status, 1) << r.err;  // diff says 1 for files that differ
    size_t opens = 0;
    const std::string trace = dir.read("opens.log");
    // The journal beside it, .DISK.HDI.kanatune-journal, is another file.
    for (size_t at = trace.find("DISK.HDI\""); at != std::string::npos; at = trace.find("DISK.HDI\"", at + 1)) {
      ++opens;
    }
    EXPECT_EQ(opens, 1u) << trace;
    std::remove((dir / "OUT.DAT").c_str());
  }
}

TEST_F(CliImage, AFailureGivesOneReasonInTheUsersLanguage) {
  make_test_hdi(dir / "DISK.HDI", {{"/DOS/NECAIK1.DRV", driver}});
  spoil_driver_chain();
  const std::string inside = "DISK.HDI::A:\\DOS\\NECAIK1.DRV";
  EXPECT_EQ(kanatune({"show", inside}).err,
            "kanatune: " + inside + ": 読み込みに失敗しました: クラスタチェーンが循環しています\n");
  EXPECT_EQ(kanatune_en({"show", inside}).err,
            "kanatune: " + inside + ": reading failed: a cluster chain loops\n");
  dir.make_dir("FOLDER.HDI");
  EXPECT_EQ(kanatune_en({"show", "FOLDER.HDI::A:\\NECAIK1.DRV"}).err,
            "kanatune: FOLDER.HDI::A:\\NECAIK1.DRV: cannot open the file: Is a directory\n");
}

TEST_F(CliImage, AnImageInUseIsWrittenOnlyWhenTold) {
  make_test_hdi(dir / "DISK.HDI", {{"/DOS/NECAIK1.DRV", driver}});
  const std::string before = dir.read("DISK.HDI");
  OtherProgramHolding emulator(dir / "DISK.HDI");
  ASSERT_TRUE(emulator.holding());
  const ProgramResult refused = kanatune_en({"convert", "MY.DAT", "DISK.HDI::A:\\DOS\\NECAIK1.DRV"});
  EXPECT_EQ(refused.status, 6);
  EXPECT_NE(refused.err.find("the image is open in another program"), std::string::npos) << refused.err;
  EXPECT_EQ(dir.read("DISK.HDI"), before);
  const ProgramResult told =
      kanatune({"convert", "--while-open", "MY.DAT", "DISK.HDI::A:\\DOS\\NECAIK1.DRV"});
  EXPECT_EQ(told.status, 0) << told.err;
  EXPECT_EQ(in_image("/DOS/NECAIK1.DRV"), patched);
}

// An image of a later system: its FAT32 volume is listed and refused, never
// read as FAT16.
TEST_F(CliImage, AFat32VolumeIsRefusedClearly) {
  write_file(dir / "LATER.IMG", std::string(40u << 20, '\0'));
  ASSERT_EQ(run_tool("mformat -F -T 81920 -i " + shell_quote(dir / "LATER.IMG") + " ::"), 0);
  const std::string before = dir.read("LATER.IMG");
  const ProgramResult listed = kanatune_en({"show", "LATER.IMG"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "container  bare floppy\n--  FAT32  offset 0  size " + std::to_string(40u << 20) +
                            "  (no drive letter: a FAT32 volume, which kanatune does not read)\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"show", "LATER.IMG::A:\\DOS\\NECAIK1.DRV"}, {"convert", "MY.DAT", "LATER.IMG::A:\\MY.DAT"}}) {
    const ProgramResult r = kanatune_en(args);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("FAT32"), std::string::npos) << r.err;
  }
  EXPECT_EQ(dir.read("LATER.IMG"), before);
}

}  // namespace

namespace {

// Another emulator's container through the command line: show names it,
// the driver is patched, and a write it cannot take names the sector.
TEST_F(CliImage, AnotherEmulatorsContainerIsListedPatchedAndRefusedBySector) {
  const Geometry g{1024, 8, 2, 77};
  write_file(dir / "FLAT.HDM", std::string(g.bytes(), '\0'));
  mformat(dir / "FLAT.HDM", 0, FatFormat{1024, 1232, 8, 2, 0});
  mmd(dir / "FLAT.HDM", 0, "/DOS");
  dir.write("ORIGINAL.DRV", driver);
  mcopy(dir / "FLAT.HDM", 0, dir / "ORIGINAL.DRV", "/DOS/NECAIK1.DRV");
  WrapOptions short_disk;
  short_disk.absent_from_track = 30;  // the tracks past the driver left out
  write_file(dir / "DISK.NFD", wrap_disk(Container::nfd_r0, read_file(dir / "FLAT.HDM"), g, short_disk));

  const ProgramResult listed = kanatune_en({"show", "DISK.NFD"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "container  NFD r0\nA:  FAT12  offset 0  size 1261568\n"
                        "  DISK.NFD::A:\\DOS\\NECAIK1.DRV  driver DOS5.0  not loaded\n");
  const ProgramResult json = kanatune_en({"show", "--json", "DISK.NFD"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(Json::parse(json.out)["container"], "NFD r0");

  const ProgramResult patch = kanatune_en({"convert", "MY.DAT", "DISK.NFD::A:\\DOS\\NECAIK1.DRV"});
  EXPECT_EQ(patch.status, 0) << patch.err;
  // A note of 300 KB needs the tracks that are not there.
  dir.write("BIG.DAT", "[KANATUNE 01.01]\r\n[NOTE]\r\n" + std::string(300 * 1024, 'n') + "\r\n");
  const std::string before = read_file(dir / "DISK.NFD");
  const ProgramResult refused = kanatune_en({"convert", "BIG.DAT", "DISK.NFD::A:\\BIG.DAT"});
  EXPECT_EQ(refused.status, 6);
  EXPECT_NE(refused.err.find(": the image holds no bytes for a sector the write needs (C 15 H 0 R "),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(read_file(dir / "DISK.NFD"), before);
  write_file(dir / "FLAT.HDM", unwrap_disk(Container::nfd_r0, read_file(dir / "DISK.NFD"), g));
  EXPECT_EQ(mtype(dir / "FLAT.HDM", 0, "/DOS/NECAIK1.DRV"), patched);
}

}  // namespace
