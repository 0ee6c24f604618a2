// Data files written into disk images by kanatune convert, judged by
// mtools and fsck.fat: a new file, a replaced one, and every refusal with
// the image as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "datafile/data_writer.h"
#include "image/image_file.h"
#include "testing/disk_images.h"
#include "testing/faulty_file_system.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"

namespace {

constexpr int kDos50 = 3;
constexpr uint64_t kVolume = 4096 + 8 * 17 * 512;
constexpr uint64_t kVolumeSize = 39ull * 8 * 17 * 512;

// Files that fill a directory, copied in by one mcopy.
void fill(const std::string& image, uint64_t offset, const std::string& dir, int count) {
  TestTempDir scratch;
  std::string names;
  for (int i = 0; i < count; ++i) {
    const std::string name = "F" + std::to_string(100 + i);
    scratch.write(name, "x");
    names += " " + shell_quote(scratch / name);
  }
  std::string out;
  ASSERT_EQ(run_tool("mcopy -i " + shell_quote(mtools_volume(image, offset)) + names + " " +
                     shell_quote("::" + dir + "/")),
            0);
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

class DataInImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_tool("mtype -V") != 0 || run_tool("fsck.fat --help") > 1)
      GTEST_SKIP() << "no mtools or dosfstools";
    dir.write("NECAIK1.DRV", synthetic_driver(kDos50));
    ASSERT_EQ(kanatune({"convert", "NECAIK1.DRV", "BARE.DAT"}).status, 0);
    data = dir.read("BARE.DAT");
    ASSERT_GT(data.size(), 1024u);  // more than a cluster
  }
  void TearDown() override {
    allow_writing_while_open(false);
    reset_defaults();
    discard_note();
  }
  ProgramResult kanatune(const std::vector<std::string>& args) {
    ProgramOptions options;
    options.dir = dir.path();
    options.env = {"LC_ALL=C"};  // the messages in English
    return run_kanatune(args, options);
  }
  ProgramResult kanatune_utf8(const std::vector<std::string>& args) { return run_kanatune(args, dir.path()); }
  // The file is there with the data file's bytes and today's date, and
  // fsck.fat finds nothing wrong.
  void expect_written(const std::string& image, uint64_t offset, uint64_t size, const std::string& dos_path) {
    EXPECT_EQ(mtype(image, offset, dos_path), data);
    std::string report;
    EXPECT_EQ(fsck_volume(image, offset, size, &report), 0) << report;
    const size_t slash = dos_path.rfind('/');
    std::string listing;
    run_tool("mdir -i " + shell_quote(mtools_volume(image, offset)) + " " + shell_quote("::" + dos_path),
             &listing);
    EXPECT_NE(listing.find(today()), std::string::npos) << listing << dos_path.substr(slash);
  }

  TestTempDir dir;
  std::string data;  // the data file kanatune writes from the driver
};

TEST_F(DataInImage, WritesOrRefusesAsOnABareFile) {
  const std::string big_note = "[KANATUNE 01.01]\r\n[NOTE]\r\n" + std::string(5000, 'n') + "\r\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::function<void(const std::string& image)> prepare;
    std::vector<std::string> args;  // before SRC DST
    const char* target;             // after "DISK.HDI::"
    const char* written;            // the file mtype reads afterwards; nullptr: nothing changes
    int status;
    const char* said;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"new in the root", {}, nullptr, {}, "A:\\MY.DAT", "/MY.DAT", 0, ""},
      {"new in a subdirectory", {{"/KT/README.TXT", "x"}}, nullptr, {}, "a:/kt/my.dat", "/KT/MY.DAT", 0, ""},
      {"a subdirectory that needs a cluster", {{"/FULL/README.TXT", "x"}},
       [](const std::string& image) { fill(image, kVolume, "/FULL", 29); },  // 32 slots with . and ..
       {}, "A:\\FULL\\MY.DAT", "/FULL/MY.DAT", 0, ""},
      {"a replace that grows", {{"/MY.DAT", "[KANATUNE 01.01]\r\n"}}, nullptr, {"--force"}, "A:\\MY.DAT", "/MY.DAT", 0, ""},
      {"a replace that shrinks", {{"/KT/MY.DAT", big_note}}, nullptr, {"--force"}, "A:\\KT\\MY.DAT", "/KT/MY.DAT", 0, ""},
      {"a data file without --force", {{"/MY.DAT", big_note}}, nullptr, {}, "A:\\MY.DAT", nullptr, 7, "--force"},
      {"not a data file", {{"/CONFIG.SYS", "FILES=20\r\n"}}, nullptr, {"--force"}, "A:\\CONFIG.SYS", nullptr, 4,
       "neither"},
      {"not an 8.3 name", {}, nullptr, {}, "A:\\SETTINGS1.DATA", nullptr, 6, "writing failed: not an 8.3 name"},
      {"no such directory", {}, nullptr, {}, "A:\\KT\\MY.DAT", nullptr, 6, "writing failed"},
      {"a read-only data file", {{"/MY.DAT", big_note}},
       [](const std::string& image) { mattrib_read_only(image, kVolume, "/MY.DAT"); }, {"--force"}, "A:\\MY.DAT",
       nullptr, 6, "writing failed: the file has the read-only attribute"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string image = dir / "DISK.HDI";
    make_test_hdi(image, c.files);
    if (c.prepare) c.prepare(image);
    const std::string before = read_file(image);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("NECAIK1.DRV");
    args.push_back(std::string("DISK.HDI::") + c.target);
    const ProgramResult r = kanatune(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    if (c.written) {
      expect_written(image, kVolume, kVolumeSize, c.written);
    } else {
      EXPECT_EQ(read_file(image), before);
    }
  }
}

// A floppy whose root directory holds 32 entries, and one with almost no
// room left: refused, byte for byte as they were.
TEST_F(DataInImage, AFullRootOrVolumeIsAWriteFailure) {
  const std::string image = dir / "DISK.FDI";
  const Geometry g{1024, 8, 2, 77};
  struct Case {
    const char* what;
    int files;
    bool filler;  // one more file leaves a single cluster free
  } const cases[] = {{"full root", 32, false}, {"too little space", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(image, make_disk(DiskFormat::fdi, g, {}));
    // One reserved sector, two FATs of two sectors, a root of one.
    FatFormat f{1024, 1232, 8, 2, 0};
    f.root_sectors = 1;
    f.cluster_sectors = 1;
    mformat(image, 4096, f);
    if (c.files) fill(image, 4096, "", c.files);
    if (c.filler) {
      // mdir ends with "N bytes free", the digits in groups of three.
      std::string listing;
      run_tool("mdir -i " + shell_quote(mtools_volume(image, 4096)) + " ::", &listing);
      std::string digits;
      for (char ch : listing.substr(0, listing.rfind("bytes free"))) {
        if (ch >= '0' && ch <= '9') digits += ch;
        if (ch == '\n') digits.clear();
      }
      ASSERT_FALSE(digits.empty()) << listing;
      const uint64_t free_bytes = std::stoull(digits);
      ASSERT_GT(free_bytes, 1024u);
      dir.write("FILLER", std::string(free_bytes - 1024, 'f'));
      mcopy(image, 4096, dir / "FILLER", "/FILLER");
    }
    const std::string before = read_file(image);
    const ProgramResult r = kanatune({"convert", "NECAIK1.DRV", "DISK.FDI::A:\\MY.DAT"});
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_NE(r.err.find("writing failed: the "), std::string::npos) << r.err;
    EXPECT_EQ(read_file(image), before);
  }
}

// From one data file of an image to another of the same image: the image
// is read and written as one file, and the copy is the source's bytes.
TEST_F(DataInImage, FromADataFileToAnotherOfTheSameImage) {
  const std::string image = dir / "DISK.HDI";
  const std::string note = "[KANATUNE 01.01]\r\n[NOTE]\r\n" + std::string(5000, 'n') + "\r\n";
  make_test_hdi(image, {{"/A.DAT", note}});
  const ProgramResult r = kanatune({"convert", "DISK.HDI::A:\\A.DAT", "DISK.HDI::A:\\B.DAT"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(kanatune({"convert", "DISK.HDI::A:\\A.DAT", "COPY.DAT"}).status, 0);
  data = dir.read("COPY.DAT");
  expect_written(image, kVolume, kVolumeSize, "/B.DAT");
}

// Two files of the volume share a cluster: no data file is written into it,
// a new one or one replaced, for what is given back or taken might be the
// other file's.
TEST_F(DataInImage, NothingIsWrittenIntoACrossLinkedVolume) {
  const std::string image = dir / "DISK.HDI";
  const std::string note = "[KANATUNE 01.01]\r\n[NOTE]\r\n" + std::string(5000, 'n') + "\r\n";
  make_test_hdi(image, {{"/MY.DAT", note}, {"/OTHER.TXT", "other"}});
  cross_link(image, kVolume, "/MY.DAT", "/OTHER.TXT");
  std::string report;
  ASSERT_NE(fsck_volume(image, kVolume, kVolumeSize, &report), 0);
  EXPECT_NE(report.find("share clusters"), std::string::npos) << report;
  const std::string before = read_file(image);
  for (const char* target : {"DISK.HDI::A:\\MY.DAT", "DISK.HDI::A:\\NEW.DAT"}) {
    SCOPED_TRACE(target);
    const ProgramResult r = kanatune({"convert", "--force", "NECAIK1.DRV", target});
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_EQ(r.err, std::string("kanatune: ") + target + ": writing failed: a cluster belongs to two files (cross-linked)\n");
    EXPECT_EQ(read_file(image), before);
  }
}

// A name in kanji: its Shift-JIS bytes stand in the directory entry.
TEST_F(DataInImage, AKanjiNameIsItsShiftJisBytes) {
  const std::string image = dir / "DISK.HDI";
  make_test_hdi(image, {});
  const ProgramResult r = kanatune_utf8({"convert", "NECAIK1.DRV", "DISK.HDI::A:\\設定.DAT"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 設 is 0x90DD, 定 0x92E8; the root directory follows the reserved
  // sector and the two FATs of the volume.
  const std::string bytes = read_file(image);
  const std::string entry = std::string("\x90\xDD\x92\xE8    DAT", 11);
  EXPECT_NE(bytes.find(entry), std::string::npos);
  std::string report;
  EXPECT_EQ(fsck_volume(image, kVolume, kVolumeSize, &report), 0) << report;
  const ProgramResult back = kanatune_utf8({"show", "DISK.HDI::A:\\設定.DAT"});
  EXPECT_EQ(back.status, 0) << back.err;
  // 表 is 0x955C and ソ 0x835C: their trail bytes are no separators. (fsck.fat
  // takes any byte 0x5C of a short name for a backslash, whatever its
  // code page: MS-DOS in Japanese does not.)
  ASSERT_EQ(kanatune_utf8({"convert", "NECAIK1.DRV", "DISK.HDI::A:\\表ソ.DAT"}).status, 0);
  EXPECT_NE(read_file(image).find(std::string("\x95\x5C\x83\x5C    DAT", 11)), std::string::npos);
  EXPECT_EQ(kanatune_utf8({"show", "DISK.HDI::a:/表ソ.dat"}).status, 0);
}

TEST_F(DataInImage, AnImageInUseOrReadOnlyIsNotWritten) {
  const std::string image = dir / "DISK.HDI";
  make_test_hdi(image, {});
  const std::string before = read_file(image);
  {
    OtherProgramHolding emulator(image);
    ASSERT_TRUE(emulator.holding());
    const ProgramResult r = kanatune({"convert", "NECAIK1.DRV", "DISK.HDI::A:\\MY.DAT"});
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_EQ(read_file(image), before);
  }
  chmod(image.c_str(), 0444);
  const ProgramResult r = kanatune({"convert", "NECAIK1.DRV", "DISK.HDI::A:\\MY.DAT"});
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(image), before);
}

// A fault at any single file operation of the write leaves the volume as it
// was, or holding the whole new file.
TEST_F(DataInImage, AFaultAnywhereLeavesTheImageOldOrWhole) {
  const std::string image = dir / "DISK.HDI";
  make_test_hdi(image, {{"/KT/MY.DAT", "[KANATUNE 01.01]\r\n"}});
  const std::string before = read_file(image);
  const std::string path = image + "::A:\\KT\\MY.DAT";
  size_t calls = 0;
  std::string after_whole;
  {
    FaultyFileSystem counting;
    ASSERT_EQ(write_data_file(path.c_str()), DATA_OK);
    calls = counting.calls.size();
    after_whole = read_file(image);
  }
  const std::string whole_file = mtype(image, kVolume, "/KT/MY.DAT");
  ASSERT_GT(whole_file.size(), 18u);
  ASSERT_GT(calls, 10u);
  for (size_t n = 0; n < calls; ++n) {
    write_file(image, before);
    FaultyFileSystem files;
    files.fail_call(n, EIO);
    const int16_t status = write_data_file(path.c_str());
    SCOPED_TRACE(fault_description(n, n < files.calls.size() ? files.calls[n] : FileOp::open, EIO));
    const std::string after = read_file(image);
    if (status == DATA_OK) {
      // The same file, perhaps stamped a little later.
      EXPECT_LE(count_differences(after, after_whole), 4);
      EXPECT_EQ(mtype(image, kVolume, "/KT/MY.DAT"), whole_file);
    } else {
      // As it was, but for clusters that were free and may hold some of
      // the new file: the journal keeps nothing of them.
      EXPECT_EQ(free_clusters_zeroed(after, kVolume), free_clusters_zeroed(before, kVolume));
      EXPECT_EQ(mtype(image, kVolume, "/KT/MY.DAT"), "[KANATUNE 01.01]\r\n");
    }
  }
}

// A data file of a megabyte written into an image, new and then over the
// old one: the journal holds the directory entry and the FAT, none of the
// file's bytes, since every cluster it takes was free.
TEST_F(DataInImage, TheJournalKeepsNoneOfTheFile) {
  const std::string image = dir / "DISK.HDI";
  const std::string journal = dir / ".DISK.HDI.kanatune-journal";
  make_test_hdi(image, {});
  for (int i = 0; i < 20000; ++i) {
    ASSERT_TRUE(append_note(("a line of the note, number " + std::to_string(i) + ", and some more text").c_str()));
  }
  const std::string path = image + "::A:\\BIG.DAT";
  for (const char* what : {"new", "replaced"}) {
    SCOPED_TRACE(what);
    std::string hot_journal;
    {
      FaultyFileSystem files;
      files.before_call = [&](size_t n, FileOp op) {
        if (op == FileOp::write && files.call_paths[n] == image && hot_journal.empty()) {
          hot_journal = read_file(journal);
        }
      };
      ASSERT_EQ(write_data_file(path.c_str()), DATA_OK);
    }
    const std::string file = mtype(image, kVolume, "/BIG.DAT");
    ASSERT_GT(file.size(), size_t{1} << 20);
    ASSERT_FALSE(hot_journal.empty());
    // The FAT's changed stretch in both copies, old and new, and the entry:
    // some kilobytes.
    EXPECT_LT(hot_journal.size(), 16u * 1024) << hot_journal.size();
    for (size_t at = 0; at + 512 <= file.size(); at += 4096) {
      ASSERT_EQ(hot_journal.find(file.substr(at, 512)), std::string::npos) << "the file's bytes at " << at;
    }
    EXPECT_NE(access(journal.c_str(), F_OK), 0);
    std::string report;
    EXPECT_EQ(fsck_volume(image, kVolume, kVolumeSize, &report), 0) << report;
  }
}

// A D88 floppy, its sectors in reverse in each track, takes a data file
// through its map: the disk it holds is one mtools reads and fsck.fat finds
// sound.
TEST_F(DataInImage, AD88FloppyTakesADataFileThroughItsMap) {
  const Geometry g{1024, 8, 2, 77};
  const std::string raw = dir / "RAW.HDM";
  write_file(raw, std::string(g.bytes(), '\0'));
  mformat(raw, 0, FatFormat{1024, 1232, 8, 2, 0});
  write_file(dir / "GAME.D88", make_d88(read_file(raw), g, {8, 7, 6, 5, 4, 3, 2, 1}));
  const ProgramResult r = kanatune({"convert", "NECAIK1.DRV", "GAME.D88::A:\\MY.DAT"});
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(raw, d88_sectors(read_file(dir / "GAME.D88"), g));
  expect_written(raw, 0, g.bytes(), "/MY.DAT");
}

}  // namespace
