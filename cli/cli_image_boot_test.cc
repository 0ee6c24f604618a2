// Which copy of the driver boots: disk images built by mtools, each with a
// CONFIG.SYS whose loaded paths were worked out by hand; the real binary's
// show --json compared to them, and convert on the image named alone
// judged by mtype, copy by copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_writer.h"
#include "testing/disk_images.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"
#include "text/sjis.h"

namespace {

using Json = nlohmann::json;

constexpr int kDos33c = 0;
constexpr int kDos50 = 3;
// A file's bytes in a case: a driver of that build, else the bytes given.
const std::string kNew = "@DOS5.0";
const std::string kOld = "@DOS3.3C";

const Geometry kDisk{512, 17, 8, 40};
const Geometry kFloppy{1024, 8, 2, 77};

struct Part {
  uint8_t mid;  // 0xA0 bootable, 0x20 not
  std::vector<std::pair<std::string, std::string>> files;
};

struct BootCase {
  const char* name;
  std::vector<Part> parts;  // one or two partitions of an HDI
  // Every driver's path in the image, with the lines that load it:
  // "A:\CONFIG.SYS:LINE", then " menu=ITEM" and " ask" where they apply.
  std::map<std::string, std::vector<std::string>> loads;
  const char* alone;  // the copy an image named alone stands for; null: refused
  bool floppy = false;
};

void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }

const std::pair<std::string, std::string> kNewAtDos{"/DOS/NECAIK1.DRV", kNew};
const std::pair<std::string, std::string> kOldAtOld{"/OLD/NECAIK1.DRV", kOld};
constexpr const char* kDosPath = "A:\\DOS\\NECAIK1.DRV";
constexpr const char* kOldPath = "A:\\OLD\\NECAIK1.DRV";

std::pair<std::string, std::string> config(const std::string& text) { return {"/CONFIG.SYS", text}; }

// Bytes of every value but 0x1A, NUL and line ends among them.
std::string binary_lines() {
  std::string s;
  for (int i = 0; i < 300 * 1024; ++i) {
    const char c = static_cast<char>((i * 37 + i / 256) & 0xFF);
    s += c == '\x1A' ? '\0' : c;
  }
  return s;
}

// clang-format off
const BootCase kCases[] = {
    {"Plain", {{0xA0, {kNewAtDos, kOldAtOld, config("FILES=20\r\nDEVICE=A:\\DOS\\NECAIK1.DRV\r\n")}}},
     {{kDosPath, {"A:\\CONFIG.SYS:2"}}, {kOldPath, {}}}, kDosPath},
    {"DeviceHighWithRegions",
     {{0xA0, {kNewAtDos, kOldAtOld, config("DOS=HIGH,UMB\r\nDEVICEHIGH /L:1,12048;2 /S =\\OLD\\NECAIK1.DRV\r\n")}}},
     {{kDosPath, {}}, {kOldPath, {"A:\\CONFIG.SYS:2"}}}, kOldPath},
    {"DeviceHighSizeAndRelativeLowerCase",
     {{0xA0, {kNewAtDos, kOldAtOld, config("devicehigh size=1A0 old\\necaik1.drv /K\r\n")}}},
     {{kDosPath, {}}, {kOldPath, {"A:\\CONFIG.SYS:1"}}}, kOldPath},
    {"APathAfterTheNameIsAParameter",
     {{0xA0, {kNewAtDos, kOldAtOld, config("DEVICE = A:\\OLD\\NECAIK1.DRV A:\\DOS\\NECAIK1.DRV /X\r\n")}}},
     {{kDosPath, {}}, {kOldPath, {"A:\\CONFIG.SYS:1"}}}, kOldPath},
    {"RemAndSemicolon",
     {{0xA0, {kNewAtDos, kOldAtOld,
              config("REM DEVICE=\\DOS\\NECAIK1.DRV\r\n;DEVICE=\\DOS\\NECAIK1.DRV\r\n  rem\tDEVICE=\\DOS\\NECAIK1.DRV\r\n"
                     "\tDEVICE\t=\tOLD\\NECAIK1.DRV\r\n")}}},
     {{kDosPath, {}}, {kOldPath, {"A:\\CONFIG.SYS:4"}}}, kOldPath},
    {"MenuWithCommonAndDefault",
     {{0xA0, {kNewAtDos, kOldAtOld,
              config(std::string("[MENU]\r\nMENUITEM=NEW, ") + "新しい"_sj + "\r\nMENUITEM=OLD\r\nMENUDEFAULT=NEW,5\r\n"
                     "[COMMON]\r\nFILES=30\r\n[NEW]\r\nDEVICE=\\DOS\\NECAIK1.DRV\r\n[OLD]\r\nDEVICE=\\OLD\\NECAIK1.DRV\r\n"
                     "[COMMON]\r\n")}}},
     {{kDosPath, {"A:\\CONFIG.SYS:8 menu=新しい"}}, {kOldPath, {"A:\\CONFIG.SYS:10 menu=OLD"}}}, nullptr},
    {"CommonLoadsForEveryItem",
     {{0xA0, {kNewAtDos, kOldAtOld,
              config("[MENU]\r\nMENUITEM=A\r\nMENUITEM=B\r\nMENUDEFAULT=B\r\n[COMMON]\r\nDEVICE=\\DOS\\NECAIK1.DRV\r\n"
                     "[A]\r\n[B]\r\nDEVICE=\\OLD\\NOTHERE.SYS\r\n")}}},
     {{kDosPath, {"A:\\CONFIG.SYS:6 menu=A", "A:\\CONFIG.SYS:6 menu=B"}}, {kOldPath, {}}}, kDosPath},
    {"SubmenuAndAnItemLoadingNone",
     {{0xA0, {kNewAtDos, kOldAtOld,
              config("[MENU]\r\nSUBMENU=MORE, More\r\nMENUITEM=PLAIN\r\n[MORE]\r\nMENUITEM=NEW\r\n[PLAIN]\r\n[NEW]\r\n"
                     "DEVICE=DOS\\NECAIK1.DRV\r\n")}}},
     {{kDosPath, {"A:\\CONFIG.SYS:8 menu=NEW"}}, {kOldPath, {}}}, kDosPath},
    {"IncludeAndAMissingBlock",
     {{0xA0, {kNewAtDos, kOldAtOld,
              config("[MENU]\r\nMENUITEM=ONE\r\n[SHARED]\r\nDEVICE=\\OLD\\NECAIK1.DRV\r\n[ONE]\r\nINCLUDE=SHARED\r\n"
                     "INCLUDE=MISSING\r\nINCLUDE=ONE\r\n")}}},
     {{kDosPath, {}}, {kOldPath, {"A:\\CONFIG.SYS:4 menu=ONE"}}}, kOldPath},
    {"AskedAtBoot", {{0xA0, {kNewAtDos, kOldAtOld, config("DEVICE?=\\DOS\\NECAIK1.DRV\r\n")}}},
     {{kDosPath, {"A:\\CONFIG.SYS:1 ask"}}, {kOldPath, {}}}, kDosPath},
    {"ABlockNoItemReaches",
     {{0xA0, {kNewAtDos, kOldAtOld,
              config("[MENU]\r\nMENUITEM=NEW\r\n[NEW]\r\nDEVICE=\\DOS\\NECAIK1.DRV\r\n[UNUSED]\r\n"
                     "DEVICE=\\OLD\\NECAIK1.DRV\r\n")}}},
     {{kDosPath, {"A:\\CONFIG.SYS:4 menu=NEW"}}, {kOldPath, {}}}, kDosPath},
    {"AMissingFileAndADirectory",
     {{0xA0, {kNewAtDos, kOldAtOld,
              config("DEVICE=\\NOWHERE\\X.DRV\r\nDEVICE=\\DOS\r\nDEVICE=\\OLD\\NECAIK1.DRV\r\n")}}},
     {{kDosPath, {}}, {kOldPath, {"A:\\CONFIG.SYS:3"}}}, kOldPath},
    {"NoConfigSys", {{0xA0, {kNewAtDos, kOldAtOld}}}, {{kDosPath, {}}, {kOldPath, {}}}, nullptr},
    {"APartitionNotBootable", {{0x20, {kNewAtDos, kOldAtOld, config("DEVICE=\\DOS\\NECAIK1.DRV\r\n")}}},
     {{kDosPath, {}}, {kOldPath, {}}}, nullptr},
    {"TwoPartitionsEachLoadingItsOwn",
     {{0xA0, {kNewAtDos, config("DEVICE=\\DOS\\NECAIK1.DRV\r\n")}},
      {0xA0, {{"/DOS/NECAIK1.DRV", kOld}, config("FILES=30\r\nDEVICE=A:\\DOS\\NECAIK1.DRV\r\n")}}},
     {{kDosPath, {"A:\\CONFIG.SYS:1"}}, {"B:\\DOS\\NECAIK1.DRV", {"B:\\CONFIG.SYS:2"}}}, nullptr},
    {"BootingTheSecondPartitionMakesItA",
     {{0x20, {kNewAtDos}},
      {0xA0, {{"/OLD/NECAIK1.DRV", kOld}, config("DEVICE=B:\\DOS\\NECAIK1.DRV\r\n")}}},
     {{kDosPath, {"B:\\CONFIG.SYS:1"}}, {"B:\\OLD\\NECAIK1.DRV", {}}}, kDosPath},
    {"AnotherDriveAndOneTheImageLacks",
     {{0xA0, {kNewAtDos, config("DEVICE=B:\\KT\\NECAIK1.DRV\r\nDEVICE=C:\\DOS\\NECAIK1.DRV\r\n")}},
      {0x20, {{"/KT/NECAIK1.DRV", kOld}}}},
     {{kDosPath, {}}, {"B:\\KT\\NECAIK1.DRV", {"A:\\CONFIG.SYS:1"}}}, "B:\\KT\\NECAIK1.DRV"},
    {"LineFeedsAndAnEndOfFileMark",
     {{0xA0, {kNewAtDos, kOldAtOld, config("DEVICE=\\OLD\\NECAIK1.DRV\n\x1A" "DEVICE=\\DOS\\NECAIK1.DRV\n")}}},
     {{kDosPath, {}}, {kOldPath, {"A:\\CONFIG.SYS:1"}}}, kOldPath},
    {"TheDriverKnownByItsBytesNotItsName",
     {{0xA0, {{"/DOS/NECAIK1.DRV", "just text\r\n"}, {"/KT/AI.SYS", kNew}, kOldAtOld,
              config("DEVICE=\\DOS\\NECAIK1.DRV\r\nDEVICE=\\KT\\AI.SYS\r\n")}}},
     {{"A:\\KT\\AI.SYS", {"A:\\CONFIG.SYS:2"}}, {kOldPath, {}}}, "A:\\KT\\AI.SYS"},
    {"TheOnlyCopyLoadedOrNot", {{0xA0, {kNewAtDos, config("DEVICE=\\DOS\\HIMEM.SYS\r\n")}}},
     {{kDosPath, {}}}, kDosPath},
    {"ABinaryConfigSys",
     {{0xA0, {kNewAtDos, kOldAtOld, config("DEVICE=\\OLD\\NECAIK1.DRV\r\n" + binary_lines())}}},
     {{kDosPath, {}}, {kOldPath, {"A:\\CONFIG.SYS:1"}}}, kOldPath},
    {"AFloppy", {{0, {kNewAtDos, kOldAtOld, config("DEVICE=OLD\\NECAIK1.DRV\r\n")}}},
     {{kDosPath, {}}, {kOldPath, {"A:\\CONFIG.SYS:1"}}}, kOldPath, true},
};
// clang-format on

class CliImageBootFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_tool("mtype -V") != 0) GTEST_SKIP() << "no mtools";
    reset_defaults();
    custom_data.keys[22] = MOD_CTRL | 37;
    custom_data.modes[7] = 0x58;
    ASSERT_EQ(write_data_file(dir.file("MY.DAT").c_str()), DATA_OK);
    reset_defaults();
    // Each build as the data file makes it, patched bare.
    for (const auto& [marker, build] : {std::pair{kNew, kDos50}, std::pair{kOld, kDos33c}}) {
      original[marker] = synthetic_driver(build);
      dir.write("BARE.DRV", original[marker]);
      ASSERT_EQ(run_kanatune({"convert", "MY.DAT", "BARE.DRV"}, dir.path()).status, 0);
      patched[marker] = dir.read("BARE.DRV");
    }
  }
  void TearDown() override { reset_defaults(); }

  // The image of the case; *where each file's volume starts.
  void build(const BootCase& c) {
    const std::string image = dir / "DISK.HDI";
    if (c.floppy) {
      write_file(image, make_disk(DiskFormat::fdi, kFloppy, {}));
      volumes = {header_size(DiskFormat::fdi)};
      mformat(image, volumes[0], FatFormat{1024, 1232, 8, 2, 0});
    } else {
      std::vector<TablePartition> table;
      const uint16_t bounds[][2] = {{1, 19}, {20, 39}};
      for (size_t i = 0; i < c.parts.size(); ++i) {
        table.push_back(TablePartition{c.parts[i].mid, 0xA1, bounds[i][0], bounds[i][1], "MS-DOS 6.20"});
      }
      write_file(image, make_disk(DiskFormat::hdi, kDisk, table));
      for (size_t i = 0; i < c.parts.size(); ++i) {
        const uint32_t first = bounds[i][0], cylinders = bounds[i][1] - bounds[i][0] + 1u;
        volumes.push_back(cylinder_offset(DiskFormat::hdi, kDisk, first));
        mformat(image, volumes[i], FatFormat{1024, cylinders * 8 * 17 / 2, 17, 8, first * 8 * 17});
      }
    }
    for (size_t i = 0; i < c.parts.size(); ++i) {
      std::vector<std::string> made;
      for (const auto& [path, bytes] : c.parts[i].files) {
        const std::string dir_part = path.substr(0, path.rfind('/'));
        if (!dir_part.empty() && std::find(made.begin(), made.end(), dir_part) == made.end()) {
          mmd(image, volumes[i], dir_part);
          made.push_back(dir_part);
        }
        const auto driver = original.find(bytes);
        dir.write("FILE", driver == original.end() ? bytes : driver->second);
        mcopy(image, volumes[i], dir / "FILE", path);
      }
    }
  }

  // The bytes of a file the case names, "B:\KT\NECAIK1.DRV", as mtype reads them.
  std::string in_image(const std::string& dos_path) {
    std::string unix_path = dos_path.substr(2);
    for (char& ch : unix_path) ch = ch == '\\' ? '/' : ch;
    return mtype(dir / "DISK.HDI", volumes.at(dos_path[0] - 'A'), unix_path);
  }

  // What the case puts at the path: the marker of a driver's build.
  std::string marker_of(const BootCase& c, const std::string& dos_path) {
    const Part& p = c.parts.at(dos_path[0] - 'A');
    std::string unix_path = dos_path.substr(2);
    for (char& ch : unix_path) ch = ch == '\\' ? '/' : ch;
    for (const auto& [path, bytes] : p.files) {
      if (path == unix_path) return bytes;
    }
    ADD_FAILURE() << dos_path << " is not in the case";
    return {};
  }

  TestTempDir dir;
  std::vector<uint64_t> volumes;
  std::map<std::string, std::string> original, patched;
};

class CliImageBoot : public CliImageBootFixture, public ::testing::WithParamInterface<BootCase> {};

TEST_P(CliImageBoot, ShowSaysWhatLoadsEachCopyAndConvertPatchesTheOneThatBoots) {
  const BootCase& c = GetParam();
  build(c);
  const ProgramResult shown = run_kanatune({"show", "--json", "DISK.HDI"}, dir.path());
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::map<std::string, std::vector<std::string>> loads;
  const Json listing = Json::parse(shown.out);
  for (const Json& p : listing["partitions"]) {
    for (const Json& f : p["files"]) {
      if (f["kind"] != "driver") continue;
      std::vector<std::string>& lines = loads[f["file"].get<std::string>().substr(std::string("DISK.HDI::").size())];
      for (const Json& l : f["loaded_by"]) {
        std::string s = l["file"].get<std::string>() + ":" + std::to_string(l["line"].get<int>());
        if (!l["menu"].is_null()) s += " menu=" + l["menu"].get<std::string>();
        if (l["ask"].get<bool>()) s += " ask";
        lines.push_back(s);
      }
    }
  }
  EXPECT_EQ(loads, c.loads);

  const ProgramResult converted = run_kanatune({"convert", "MY.DAT", "DISK.HDI"}, dir.path());
  if (c.alone) {
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err, "");
  } else {
    EXPECT_EQ(converted.status, 3);
    // Each copy is listed with what loads it.
    for (const auto& [path, lines] : c.loads) {
      EXPECT_NE(converted.err.find("DISK.HDI::" + path + "  driver "), std::string::npos) << converted.err;
    }
  }
  // The copy meant is patched; every other stays byte for byte.
  for (const auto& [path, lines] : c.loads) {
    const std::string marker = marker_of(c, path);
    const bool meant = c.alone && path == c.alone;
    EXPECT_EQ(in_image(path), meant ? patched[marker] : original[marker]) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliImageBoot, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

using CliImageBootText = CliImageBootFixture;

TEST_F(CliImageBootText, ShowMarksTheLinesAndAPatchOfACopyNotLoadedSaysSo) {
  const BootCase c{"", {{0xA0, {kNewAtDos, kOldAtOld,
                                config("DEVICE?=\\DOS\\NECAIK1.DRV\r\n[MENU]\r\nMENUITEM=NEW,New one\r\n[NEW]\r\n"
                                       "DEVICE=\\DOS\\NECAIK1.DRV\r\n")}}},
                   {}, nullptr};
  build(c);
  const ProgramResult shown = run_kanatune({"show", "DISK.HDI"}, dir.path());
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("  DISK.HDI::A:\\DOS\\NECAIK1.DRV  driver DOS5.0  loaded by "
                           "A:\\CONFIG.SYS:1 (menu New one, asked), A:\\CONFIG.SYS:5 (menu New one)\n"),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("  DISK.HDI::A:\\OLD\\NECAIK1.DRV  driver DOS3.3C  not loaded\n"), std::string::npos)
      << shown.out;

  // Named as IMAGE::PATH, a copy no CONFIG.SYS loads is written all the
  // same, with one line to say it; the loaded one without.
  ProgramOptions english;
  english.dir = dir.path();
  english.env = {"LC_ALL=C"};
  const ProgramResult old = run_kanatune({"convert", "MY.DAT", "DISK.HDI::A:\\OLD\\NECAIK1.DRV"}, english);
  EXPECT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(old.err,
            "kanatune: DISK.HDI::A:\\OLD\\NECAIK1.DRV: written, but no CONFIG.SYS in the image loads this driver\n");
  EXPECT_EQ(in_image(kOldPath), patched[kOld]);
  const ProgramResult japanese = run_kanatune({"convert", "MY.DAT", "disk.hdi::a:/old/necaik1.drv"}, dir.path());
  EXPECT_EQ(japanese.status, 0) << japanese.err;
  EXPECT_NE(japanese.err.find("どの CONFIG.SYS もこのシステムファイルを組み込みません"), std::string::npos)
      << japanese.err;
  const ProgramResult loaded = run_kanatune({"convert", "MY.DAT", "DISK.HDI::A:\\DOS\\NECAIK1.DRV"}, english);
  EXPECT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(in_image(kDosPath), patched[kNew]);
}

}  // namespace
