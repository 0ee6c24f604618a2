// kanatune convert, run as the real binary: round trips both ways, and
// every failure leaves every file as it was.
#include "cli/cli_convert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/cli_source.h"
#include "custom/custom_data.h"
#include "custom/name_tables.h"
#include "datafile/data_probe.h"
#include "datafile/data_writer.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/data_files.h"
#include "testing/child_process.h"
#include "testing/faulty_file_system.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"

namespace {

// Everything of it survives a driver and a data file: named options and
// colours, single modifiers, a modifier on no key, a CTRL+letter key.
void round_trip_customization() {
  // Start from the defaults, so that the keys and colours not assigned below have known values
  // whatever ran before.
  reset_defaults();
  // The braces give eight values; were MODE_COUNT to grow, the added modes would silently be 0
  // here, and their round trip would prove little.
  const uint8_t modes[MODE_COUNT] = {0x10, 0x02, 0x01, 0x00, 0x00, 0xFF, 0x02, 0x58};
  for (int i = 0; i < MODE_COUNT; ++i) custom_data.modes[i] = modes[i];
  // No base key is joined to the modifier here, while the two keys below join one by OR: 37 is the
  // index for D, 14 the one for F1.
  custom_data.keys[11] = MOD_SHIFT;
  custom_data.keys[22] = MOD_CTRL | 37;  // CTRL+D
  custom_data.keys[23] = MOD_GRPH | 14;  // GRPH+F1
  custom_data.colors[0] = 0xED;
  custom_data.colors[6] = 0x21;
}

// Two processes are at work in these tests. The binary runs on its own and shares nothing with the
// test but the files in dir, while calls such as store_driver_data and convert_command work on
// this process's global custom_data. A test that prepares or compares files in process must
// therefore set custom_data itself first.
class CliConvert : public ::testing::Test {
 protected:
  // custom_data outlives the fixture, so values or a note left by one test would otherwise reach
  // the next one.
  void TearDown() override {
    reset_defaults();
    discard_note();
  }
  // A driver of the build holding the round-trip customization.
  std::string prepared_driver(const std::string& name, int version) {
    // The driver has to be on disk before the store, which patches a file and never makes one.
    write_file(dir / name, synthetic_driver(version));
    round_trip_customization();
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // string cannot do.
    EXPECT_EQ(store_driver_data((dir / name).c_str(), static_cast<int16_t>(version)), DRIVER_OK);
    reset_defaults();
    // The bytes are returned for callers that compare a whole file later; others need just the
    // file.
    return dir.read(name);
  }
  ProgramResult kanatune(const std::vector<std::string>& args) { return run_kanatune(args, dir.path()); }

  TestTempDir dir;
};

// A.DAT is written once, in process, and is the reference for every build: it goes into a driver
// of that build and comes back out as B.DAT.
TEST_F(CliConvert, DataFileToDriverToDataFileGivesTheSameBytes) {
  round_trip_customization();
  ASSERT_EQ(write_data_file((dir / "A.DAT").c_str()), DATA_OK);
  reset_defaults();
  for (int v = 0; v < DRIVER_VERSION_COUNT; ++v) {
    SCOPED_TRACE(v);
    // A new driver for each build, so that nothing converted in the pass before can make this one
    // succeed.
    write_file(dir / "NECAIK1.DRV", synthetic_driver(v));
    ProgramResult r = kanatune({"convert", "A.DAT", "NECAIK1.DRV"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    // From the second pass on B.DAT is already there, and without --force the command would end
    // with status 7.
    r = kanatune({"convert", "NECAIK1.DRV", "B.DAT", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("B.DAT"), dir.read("A.DAT"));
  }
}

TEST_F(CliConvert, DriverToDataFileToDriverGivesTheSameDriver) {
  for (int v = 0; v < DRIVER_VERSION_COUNT; ++v) {
    SCOPED_TRACE(v);
    const std::string driver = prepared_driver("FIRST.DRV", v);
    write_file(dir / "SECOND.DRV", synthetic_driver(v));
    EXPECT_EQ(kanatune({"convert", "FIRST.DRV", "M.DAT", "-f"}).status, 0);
    EXPECT_EQ(kanatune({"convert", "M.DAT", "SECOND.DRV"}).status, 0);
    // FIRST.DRV already holds this customization, so patching it again must leave every byte as it
    // was.
    EXPECT_EQ(kanatune({"convert", "M.DAT", "FIRST.DRV"}).status, 0);
    EXPECT_EQ(first_difference(dir.read("SECOND.DRV"), driver), -1);
    EXPECT_EQ(first_difference(dir.read("FIRST.DRV"), driver), -1);
  }
}

// WANT.DRV gets the same customization by a direct store into build 4. Comparing whole files thus
// checks the values carried over from build 0 and also that the rest of NEW.DRV is left alone.
TEST_F(CliConvert, DriverIntoADriverOfAnotherBuild) {
  prepared_driver("OLD.DRV", 0);
  const std::string want = prepared_driver("WANT.DRV", 4);
  write_file(dir / "NEW.DRV", synthetic_driver(4));
  EXPECT_EQ(kanatune({"convert", "OLD.DRV", "NEW.DRV"}).status, 0);
  EXPECT_EQ(first_difference(dir.read("NEW.DRV"), want), -1);
}

TEST_F(CliConvert, ExistingDataFileReplacedOnlyWithForce) {
  dir.write("OLD.DAT", data_test::example_file("古いメモ\n"));
  prepared_driver("NECAIK1.DRV", 2);
  const auto before = dir.contents();
  const ProgramResult r = kanatune({"convert", "NECAIK1.DRV", "OLD.DAT"});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, "kanatune: OLD.DAT: データファイルがすでに存在します。置き換えるには --force を指定してください。\n");
  EXPECT_EQ(dir.contents(), before);
  for (const char* force : {"--force", "-f"}) {
    // The old file is put back for each spelling; otherwise -f would be tried on a file that
    // --force had already replaced.
    dir.write("OLD.DAT", data_test::example_file("古いメモ\n"));
    EXPECT_EQ(kanatune({force, "convert", "NECAIK1.DRV", "OLD.DAT"}).status, 2) << "an option before the command";
    EXPECT_EQ(kanatune({"convert", force, "NECAIK1.DRV", "OLD.DAT"}).status, 0);
    // The exact set of names also shows that no temporary file stays behind after the replacement.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"NECAIK1.DRV", "OLD.DAT"}));
    const ProgramResult out = kanatune({"convert", "OLD.DAT", "-"});  // standard output, no file
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, dir.read("OLD.DAT"));
    EXPECT_EQ(dir.names(), (std::set<std::string>{"NECAIK1.DRV", "OLD.DAT"}));
  }
}

// Faulty lines are refused, listed as check lists them; with --lenient the
// file is read as the menu reads it, then written after its message: the
// faulty lines skipped, the rest applied, sections the file lacks at the
// defaults.
TEST_F(CliConvert, AFaultyDataFileIsConvertedAsTheMenuReadsIt) {
  dir.write("BAD.DAT", data_test::sjis_crlf("[KANATUNE 01.01]\n[KEY]\n変換 = F1\n一括確定 = F99\n"));
  write_file(dir / "NECAIK1.DRV", synthetic_driver(3));
  ProgramResult r = kanatune({"convert", "BAD.DAT", "NECAIK1.DRV", "NEW.DAT"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "BAD.DAT:4: キー名が正しくありません\n"
            "kanatune: BAD.DAT: ファイル中に誤りがあります(個数=1, 先頭行=4)。"
            "何も書き込んでいません(--lenient で誤りを無視します)。\n");
  EXPECT_EQ(dir.read("NECAIK1.DRV"), synthetic_driver(3));
  EXPECT_EQ(dir.names().count("NEW.DAT"), 0u);
  EXPECT_EQ(kanatune({"set", "BAD.DAT", "key.13=^D"}).status, 9);
  EXPECT_EQ(kanatune({"set", "--dry-run", "BAD.DAT", "key.13=^D"}).status, 9);
  r = kanatune({"convert", "--lenient", "BAD.DAT", "NECAIK1.DRV"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "kanatune: BAD.DAT: ファイル中に誤りがあります(個数=1, 先頭行=4)。"
            "無視して処理を続行しました。\n");
  reset_defaults();
  for (KeyCode& key : custom_data.keys) key = 0;
  custom_data.keys[10] = 14;  // F1
  const std::string want = dir.read("NECAIK1.DRV");
  write_file(dir / "WANT.DRV", synthetic_driver(3));
  ASSERT_EQ(store_driver_data((dir / "WANT.DRV").c_str(), 3), DRIVER_OK);
  EXPECT_EQ(first_difference(dir.read("WANT.DRV"), want), -1);
}

TEST_F(CliConvert, PathsAreTakenAsTheyAreGiven) {
  dir.make_dir("ディスク1");
  write_file(dir / "ディスク1/necaik1.drv", synthetic_driver(3));
  dir.write("設定.DAT", data_test::example_file());
  // The exact name first, the one name alike in case when there is none.
  EXPECT_EQ(kanatune({"convert", "設定.DAT", "ディスク1/NECAIK1.DRV"}).status, 0);
  // A single name shows that the existing lower-case driver was patched and no second file was
  // made beside it.
  EXPECT_EQ(dir.names("ディスク1"), (std::set<std::string>{"necaik1.drv"}));
  EXPECT_EQ(kanatune({"convert", (dir / "ディスク1/necaik1.drv"), "コピー.dat"}).status, 0);
  EXPECT_EQ(dir.read("コピー.dat"), dir.read("設定.DAT"));
  EXPECT_TRUE(dir.names().count("コピー.dat"));  // not upper-cased
}

struct Failure {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string message;  // after "kanatune: "
  // Rows that give no limit keep -1. The full-device rows set 1000 or 4096 bytes, so the write
  // breaks off partway and the expected reason is that of EFBIG.
  long file_size_limit = -1;
};

// All rows share one set of files, prepared once below. That works because no row may change
// anything; a row that did would also disturb those after it.
TEST_F(CliConvert, FailuresChangeNothing) {
  const Failure failures[] = {
      {"a data file on a full device", {"convert", "GOOD.DRV", "NEW.DAT"}, 6,
       "NEW.DAT: 書き込みに失敗しました: " + japanese_reason(EFBIG), 1000},
      {"replacing a data file on a full device", {"convert", "-f", "GOOD.DRV", "OLD.DAT"}, 6,
       "OLD.DAT: 書き込みに失敗しました: " + japanese_reason(EFBIG), 1000},
      {"a driver on a full device", {"convert", "OLD.DAT", "GOOD.DRV"}, 6,
       "GOOD.DRV: 書き込みに失敗しました: " + japanese_reason(EFBIG), 4096},
      {"a driver of an unknown build", {"convert", "OLD.DAT", "UNKNOWN.DRV"}, 4,
       "UNKNOWN.DRV: 正しいシステムファイルでもKANATUNEのデータファイルでもありません。"},
      {"from a driver of an unknown build", {"convert", "UNKNOWN.DRV", "NEW.DAT"}, 4,
       "UNKNOWN.DRV: 正しいシステムファイルでもKANATUNEのデータファイルでもありません。"},
      {"a short driver", {"convert", "OLD.DAT", "SHORT.DRV"}, 6, "SHORT.DRV: 書き込みに失敗しました: DOS5.0 には短すぎます"},
      {"from a short driver", {"convert", "SHORT.DRV", "NEW.DAT"}, 5, "SHORT.DRV: 読み込みに失敗しました: DOS5.0 には短すぎます"},
      {"an existing data file", {"convert", "GOOD.DRV", "OLD.DAT"}, 7,
       "OLD.DAT: データファイルがすでに存在します。置き換えるには --force を指定してください。"},
      {"another file, even with force", {"convert", "--force", "GOOD.DRV", "NOTES.TXT"}, 4,
       "NOTES.TXT: 正しいシステムファイルでもKANATUNEのデータファイルでもありません。"},
      {"a driver that is not there", {"convert", "OLD.DAT", "B/NECAIK1.DRV"}, 3,
       "B/NECAIK1.DRV: システムファイルが見つかりません: " + japanese_reason(ENOENT)},
      {"from nothing", {"convert", "NONE.DAT", "GOOD.DRV"}, 3, "NONE.DAT: ファイルが見つかりません: " + japanese_reason(ENOENT)},
      {"into a missing directory", {"convert", "GOOD.DRV", "NO/NEW.DAT"}, 6,
       "NO/NEW.DAT: 書き込みに失敗しました: " + japanese_reason(ENOENT)},
      {"too many base keys for a driver", {"convert", "MANY.DAT", "GOOD.DRV"}, 6,
       "GOOD.DRV: ベースキーはこれ以上設定できません(32個まで)。"},
  };
  prepared_driver("GOOD.DRV", 1);
  std::string unknown = synthetic_driver(4);
  unknown[0x0F07] = 'n';  // the second signature of DOS5.0A, spoilt
  write_file(dir / "UNKNOWN.DRV", unknown);
  // Cut to 0x9000 bytes, the file is still recognized as build 3, as the messages naming DOS5.0
  // show, and fails later, when it is loaded or patched.
  write_file(dir / "SHORT.DRV", synthetic_driver(3).substr(0, 0x9000));
  dir.write("OLD.DAT", data_test::example_file("古いメモ\n"));
  dir.write("NOTES.TXT", "a note of my own\n");
  std::string many = "[KANATUNE 01.01]\r\n[KEY]\r\n";
  // Each function gets a base key of its own; f + 1 passes over base_keys[0], which is NONE, so
  // function 0 takes base_keys[1]. A data file may hold them all, but a driver takes 32 at most,
  // so the refusal comes from the store and not from reading MANY.DAT.
  for (int f = 0; f < FUNCTION_COUNT; ++f) {
    many += std::string(function_names[f]) + " = " + base_keys[f + 1].name + "\r\n";
  }
  dir.write("MANY.DAT", many);
  // The directory exists and is empty, so the row for B/NECAIK1.DRV tests a missing driver and not
  // a missing directory.
  dir.make_dir("B");

  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    // Taken anew for each row, so that a change is reported under the row that made it.
    const auto before = dir.contents();
    ProgramOptions options;
    options.dir = dir.path();
    options.file_size_limit = f.file_size_limit;
    const ProgramResult r = run_kanatune(f.args, options);
    EXPECT_EQ(r.status, f.status);
    EXPECT_EQ(r.err, std::string("kanatune: ") + f.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.contents(), before);
    EXPECT_TRUE(dir.names("B").empty());
  }
}

// A file there that the user may write but not read could be anything:
// it is not replaced unseen, with --force or not. Run as an unprivileged
// user, whom the host refuses the read (root may read it).
TEST_F(CliConvert, AFileThatMayNotBeReadIsNotReplaced) {
  prepared_driver("GOOD.DRV", 1);
  dir.write("OLD.DAT", data_test::example_file("古いメモ\n"));
  dir.write("OTHER.TXT", "not a data file\n");
  for (const char* name : {"OLD.DAT", "OTHER.TXT"}) ASSERT_EQ(chmod((dir / name).c_str(), 0200), 0);
  const auto before = dir.contents();
  const auto refused = [&] {
    for (const char* force : {"", "--force"}) {
      for (const char* name : {"OLD.DAT", "OTHER.TXT"}) {
        std::vector<std::string> args = {"convert", "GOOD.DRV", name};
        if (*force) args.insert(args.begin() + 1, force);
        const ProgramResult r = kanatune(args);
        if (r.status != 5 ||
            r.err != "kanatune: " + std::string(name) + ": 読み込みに失敗しました: " + japanese_reason(EACCES) + "\n") {
          ADD_FAILURE() << name << " " << force << ": " << r.status << " " << r.err;
          return false;
        }
      }
    }
    return true;
  };
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    for (const char* name : {"GOOD.DRV", "OLD.DAT", "OTHER.TXT"}) {
      ASSERT_EQ(chown((dir / name).c_str(), kNobody, kNobody), 0);
    }
    const ChildEnd end = run_in_child([&] {
      if (!become_nobody()) return kNoUnprivilegedUser;
      return refused() ? 0 : 1;
    });
    if (end.exited && end.code == kNoUnprivilegedUser) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_TRUE(end.exited && end.code == 0) << end.describe();
  } else {
    EXPECT_TRUE(refused());
  }
  EXPECT_EQ(dir.contents(), before);
}

// A data file converted onto itself, by its own name, another spelling,
// a symbolic link or a hard link, is read whole first: its note is not
// read again from a file the write is replacing (which would wait for the
// read's own lock and fail).
TEST_F(CliConvert, ADataFileOntoItselfByAnyName) {
  std::string note;
  for (int i = 0; note.size() < 400000; ++i) note += "メモ " + std::to_string(i) + "\n";
  const std::string file = data_test::example_file(note);
  struct Case {
    const char* what;
    const char* target;
  } const cases[] = {
      {"its own name", "SAME.DAT"},
      {"in lower case", "same.dat"},
      {"a symbolic link", "LINK.DAT"},
      {"a hard link", "HARD.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The links go first because creating one over an existing name throws. On the first pass
    // there is nothing to remove, which is no error.
    std::filesystem::remove(dir / "LINK.DAT");
    std::filesystem::remove(dir / "HARD.DAT");
    dir.write("SAME.DAT", file);
    std::filesystem::create_symlink("SAME.DAT", dir / "LINK.DAT");
    std::filesystem::create_hard_link(dir / "SAME.DAT", dir / "HARD.DAT");
    const ProgramResult r = kanatune({"convert", "--force", "SAME.DAT", c.target});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two files of over 400000
    // bytes.
    EXPECT_TRUE(dir.read("SAME.DAT") == file);
  }
}

// Once read, the source's note is read again as the target is written; a
// read that fails then is the source's failure, and nothing is written.
TEST_F(CliConvert, AReadFailureWhileTheNoteIsCopiedIsTheSources) {
  std::string note;
  for (int i = 0; note.size() < 600000; ++i) note += std::string(static_cast<size_t>(i % 70), 'n') + "\n";
  dir.write("A.DAT", data_test::example_file(note));
  dir.write("B.DAT", data_test::example_file("古いメモ\n"));
  // Full paths, because convert_command runs in this process and not in dir; only here can
  // FaultyFileSystem record its calls and fail one of them.
  const CliPath source = cli_path((dir / "A.DAT").c_str());
  const CliPath target = cli_path((dir / "B.DAT").c_str());
  size_t last_read = 0;
  {
    // A rehearsal that records every file call of a successful conversion. The last read of A.DAT
    // comes while its note is being copied, after loading has finished, and its index picks the
    // call to fail.
    FaultyFileSystem files;
    ASSERT_EQ(convert_command(source, target, true), CLI_OK);
    for (size_t n = 0; n < files.calls.size(); ++n) {
      if (files.calls[n] == FileOp::read && files.call_paths[n] == dir / "A.DAT") last_read = n;
    }
    // 0 also stands for "not found", so the index must be above it before it is used.
    ASSERT_GT(last_read, 0u);
  }
  // The rehearsal replaced B.DAT. The old file is restored so that the second run makes the same
  // calls up to the chosen index.
  dir.write("B.DAT", data_test::example_file("古いメモ\n"));
  const auto before = dir.contents();
  FaultyFileSystem files;
  files.fail_call(last_read, EIO);
  // The failure surfaces inside the write of the target; write_failure asks the source whether its
  // read failed, and so reports it as the source's.
  EXPECT_EQ(convert_command(source, target, true), CLI_READ_FAILED);
  EXPECT_EQ(dir.contents(), before);
}

// A file that cannot be read while it is identified, the source or the
// target, is a read failure: neither of the wrong kind nor missing, and
// nothing is written.
TEST_F(CliConvert, AReadFailureWhileIdentifyingWritesNothing) {
  const std::string driver = prepared_driver("D.DRV", 2);
  ASSERT_EQ(write_data_file((dir / "A.DAT").c_str()), DATA_OK);
  const std::string data = dir.read("A.DAT");
  struct Case {
    const char* source;
    const char* target;
    const char* failing;  // the file whose first read fails
  } const cases[] = {
      {"D.DRV", "NEW.DAT", "D.DRV"},
      {"A.DAT", "D.DRV", "D.DRV"},
      {"D.DRV", "A.DAT", "A.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " to " + c.target);
    size_t first_read = 0;
    {
      // Where the file is first read, in a run that only looks.
      FaultyFileSystem files;
      const CliPath failing = cli_path((dir / c.failing).c_str());
      LoadedSource loaded;
      // The rehearsal must make the same calls in the same order as convert_command, or the index
      // would point elsewhere. A failing source is read by load_source at once; a failing target
      // comes after the whole source is loaded, and is first read by identify_driver.
      if (std::string(c.failing) == c.source) {
        load_source(failing, &loaded);
      } else {
        load_source(cli_path((dir / c.source).c_str()), &loaded);
        identify_driver(failing.sjis.c_str());
      }
      for (size_t n = 0; n < files.calls.size(); ++n) {
        if (files.calls[n] == FileOp::read && files.call_paths[n] == dir / c.failing) {
          first_read = n;
          break;
        }
      }
      ASSERT_GT(first_read, 0u);
    }
    FaultyFileSystem files;
    files.fail_call(first_read, EIO);
    // Force is on, so an existing A.DAT cannot be refused as CLI_EXISTS in place of the read
    // failure.
    EXPECT_EQ(convert_command(cli_path((dir / c.source).c_str()), cli_path((dir / c.target).c_str()), true),
              CLI_READ_FAILED);
    EXPECT_EQ(dir.read("D.DRV"), driver);
    EXPECT_EQ(dir.read("A.DAT"), data);
    EXPECT_FALSE(std::filesystem::exists(dir / "NEW.DAT"));
  }
}

// A driver that another file of another build replaces before any read
// is read whole as one file: the build given is the one whose blocks were
// read.
TEST_F(CliConvert, ADriverSwappedWhileReadIsReadAsOneFile) {
  // DOS5.0 with the defaults, no key on functions 22 and 23; DOS3.3C with
  // CTRL+D and GRPH+F1 there.
  write_file(dir / "B.DRV", synthetic_driver(3));
  reset_defaults();
  ASSERT_EQ(store_driver_data((dir / "B.DRV").c_str(), 3), DRIVER_OK);
  const std::string five = dir.read("B.DRV");
  const std::string three = prepared_driver("A.DRV", 0);
  const std::string path = dir / "A.DRV";
  size_t reads = 0;
  {
    FaultyFileSystem files;
    LoadedSource loaded;
    ASSERT_EQ(load_source(cli_path(path.c_str()), &loaded), CLI_OK);
    for (size_t n = 0; n < files.calls.size(); ++n)
      reads += files.calls[n] == FileOp::read && files.call_paths[n] == path;
  }
  ASSERT_GT(reads, 0u);
  for (size_t k = 0; k < reads; ++k) {
    SCOPED_TRACE("swapped before read " + std::to_string(k));
    dir.write("A.DRV", three);
    dir.write("B.DRV", five);
    reset_defaults();
    FaultyFileSystem files;
    size_t seen = 0;
    files.before_call = [&](size_t n, FileOp op) {
      if (op != FileOp::read || files.call_paths[n] != path || seen++ != k) return;
      ASSERT_EQ(std::rename((dir / "B.DRV").c_str(), path.c_str()), 0);
    };
    LoadedSource loaded;
    ASSERT_EQ(load_source(cli_path(path.c_str()), &loaded), CLI_OK);
    ASSERT_TRUE(loaded.is_driver);
    if (loaded.version == 0) {
      EXPECT_EQ(custom_data.keys[22], MOD_CTRL | 37);
      EXPECT_EQ(custom_data.keys[23], MOD_GRPH | 14);
    } else {
      EXPECT_EQ(loaded.version, 3);
      EXPECT_EQ(custom_data.keys[22], 0);
      EXPECT_EQ(custom_data.keys[23], 0);
    }
  }
}

}  // namespace
