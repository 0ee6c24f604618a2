// "-" and the files a shell makes of pipes, run as the real binary: what
// comes through standard input or a pipe is read as the file it holds, a
// data file goes to standard output or a FIFO straight, and no file named
// "-" is ever made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "sysfile/driver_writer.h"
#include "testing/data_files.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"

namespace {

class CliStream : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "GOOD.DRV", synthetic_driver(2));
    reset_defaults();
    custom_data.keys[3] = MOD_CTRL | 37;
    ASSERT_EQ(store_driver_data((dir / "GOOD.DRV").c_str(), 2), DRIVER_OK);
    reset_defaults();
    dir.write("START.DAT", data_test::example_file("メモの一行\n"));
    dir.write("BAD.DAT", "[KANATUNE 01.01]\r\n[MODE]\r\nfoo\r\n");
  }
  ProgramResult kanatune(const std::vector<std::string>& args, ProgramOptions options = {}) {
    options.dir = dir.path();
    return run_kanatune(args, options);
  }
  // Through a shell, for what only a shell makes: process substitution, a
  // FIFO with its reader.
  ProgramResult shell(const std::string& script) {
    ProgramOptions options;
    options.program = {"bash", "-c", script, KANATUNE_BINARY};
    return kanatune({}, options);
  }
  static ProgramOptions piped(const std::string& bytes) {
    ProgramOptions options;
    options.stdin_pipe = true;
    options.stdin_data = bytes;
    return options;
  }
  TestTempDir dir;
};

TEST_F(CliStream, StandardInputAndPipesAreReadAsTheFileTheyHold) {
  for (const char* file : {"GOOD.DRV", "START.DAT", "BAD.DAT"}) {
    SCOPED_TRACE(file);
    const ProgramResult want_show = kanatune({"show", file});
    ASSERT_EQ(want_show.status, 0) << want_show.err;
    ProgramOptions from_file;
    from_file.stdin_path = dir / file;
    const struct {
      const char* how;
      ProgramResult got;
    } ways[] = {
        {"show - from a pipe", kanatune({"show", "-"}, piped(dir.read(file)))},
        {"show - from a file", kanatune({"show", "-"}, from_file)},
        {"show /dev/stdin from a pipe", kanatune({"show", "/dev/stdin"}, piped(dir.read(file)))},
        {"show <(cat FILE)", shell(std::string("\"$0\" show <(cat ") + file + ")")},
    };
    for (const auto& w : ways) {
      SCOPED_TRACE(w.how);
      EXPECT_EQ(w.got.status, 0) << w.got.err;
      EXPECT_EQ(w.got.out, want_show.out);
    }
    // Into a driver, from a pipe as from the file.
    write_file(dir / "A.DRV", synthetic_driver(2));
    write_file(dir / "B.DRV", synthetic_driver(2));
    EXPECT_EQ(kanatune({"convert", "--lenient", file, "A.DRV"}).status, 0);
    EXPECT_EQ(kanatune({"convert", "--lenient", "-", "B.DRV"}, piped(dir.read(file))).status, 0);
    EXPECT_EQ(dir.read("B.DRV"), dir.read("A.DRV"));
    EXPECT_EQ(dir.names().count("-"), 0u);
  }
  // check names standard input where it names a file.
  const ProgramResult r = kanatune({"check", "-"}, piped(dir.read("BAD.DAT")));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "標準入力:3: 項目名が正しくありません\n");
}

TEST_F(CliStream, ADataFileGoesStraightToStandardOutputOrAFifo) {
  ASSERT_EQ(kanatune({"convert", "GOOD.DRV", "NEW.DAT"}).status, 0);
  const std::string want = dir.read("NEW.DAT");
  ASSERT_EQ(want.rfind("[KANATUNE 01.01]\r\n", 0), 0u);
  ProgramOptions to_file;
  to_file.stdout_path = dir / "OUT";
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
  const auto before = dir.names();
  const struct {
    const char* how;
    ProgramResult got;
  } ways[] = {
      {"- to a pipe", kanatune({"convert", "GOOD.DRV", "-"})},
      {"/dev/stdout to a pipe", kanatune({"convert", "GOOD.DRV", "/dev/stdout"})},
      {"a FIFO", shell("\"$0\" convert GOOD.DRV FIFO & cat FIFO; wait $!")},
      {"from a pipe to a pipe", kanatune({"convert", "-", "/dev/stdout"}, piped(dir.read("GOOD.DRV")))},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.how);
    EXPECT_EQ(w.got.status, 0) << w.got.err;
    EXPECT_EQ(w.got.out, want);
    EXPECT_EQ(w.got.err, "");
  }
  EXPECT_EQ(dir.names(), before);
  // Standard output on a file: written there, and nothing beside it.
  for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    const ProgramResult r = kanatune({"convert", "GOOD.DRV", name}, to_file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("OUT"), want);
  }
  auto with_out = before;
  with_out.insert("OUT");
  EXPECT_EQ(dir.names(), with_out);
}

TEST_F(CliStream, DashIsGivenOnceAndDotSlashDashIsAFile) {
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"convert", "-", "-"}, 2},
      {{"show", "./-"}, 3},
      {{"convert", "GOOD.DRV", "./-"}, 0},  // a data file of that name, as asked
      {{"show", "./-"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(kanatune(c.args, piped("")).status, c.status);
  }
  EXPECT_EQ(dir.read("-").rfind("[KANATUNE 01.01]\r\n", 0), 0u);
  // An empty pipe is no driver and no data file.
  const ProgramResult r = kanatune({"show", "-"}, piped(""));
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "kanatune: 標準入力: 正しいシステムファイルでもKANATUNEのデータファイルでもありません。\n");
  // A closed one is no empty file.
  const ProgramResult closed = shell("\"$0\" show - <&-");
  EXPECT_EQ(closed.status, 5);
  EXPECT_EQ(closed.err, "kanatune: 標準入力: 読み込みに失敗しました: " + japanese_reason(EBADF) + "\n");
  // And a closed standard output is no place to write, whatever took its number.
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
  const ProgramResult no_output = shell("cat START.DAT > FIFO & \"$0\" convert FIFO - >&-; echo $? >&2; wait");
  EXPECT_EQ(no_output.err, "kanatune: 標準出力: 書き込みに失敗しました: " + japanese_reason(EBADF) + "\n6\n");
}

// A standard input closed before the start is a stream that cannot be
// read, for every command that reads "-", and nothing is written.
TEST_F(CliStream, AClosedStandardInputIsAReadFailure) {
  const std::string reason = "kanatune: 標準入力: 読み込みに失敗しました: " + japanese_reason(EBADF) + "\n";
  const std::vector<std::vector<std::string>> commands = {
      {"show", "-"}, {"check", "-"}, {"convert", "-", "OUT.DAT"}, {"diff", "-", "GOOD.DRV"}};
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    ProgramOptions options;
    options.stdin_closed = true;
    const ProgramResult r = kanatune(args, options);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, reason);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "OUT.DAT"));
}

// A reader that goes away is a failure to write, reported, not a signal.
// A reader that has gone ends the command as it ends cat: quietly, with
// the status a shell shows for SIGPIPE.
TEST_F(CliStream, AClosedPipeEndsTheCommandQuietly) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"convert", "GOOD.DRV", "-"}, {"show", "GOOD.DRV", "START.DAT"}, {"show", "--json", "GOOD.DRV"},
           {"set", "--dry-run", "GOOD.DRV", "入力文字幅=半角"}, {"diff", "GOOD.DRV", "START.DAT"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    ProgramOptions options;
    options.stdout_reader_gone = true;
    const ProgramResult r = kanatune(args, options);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 141);
  }
}

// /dev/null and the like take a data file as a stream does; a full one
// says why.
TEST_F(CliStream, ADeviceIsWrittenAsAStream) {
  EXPECT_EQ(kanatune({"convert", "GOOD.DRV", "/dev/null"}).status, 0);
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const ProgramResult r = kanatune({"convert", "GOOD.DRV", "/dev/full"});
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.err, "kanatune: /dev/full: 書き込みに失敗しました: " + japanese_reason(ENOSPC) + "\n");
}

// What cannot be a driver or a data file is refused from its first bytes,
// before the rest of it comes: the writer of a gigabyte of zeros or of an
// endless stream finds the pipe closed, and the program is done.
TEST_F(CliStream, WhatIsNeitherIsRefusedFromItsFirstBytes) {
  const struct {
    const char* script;
    const char* want_err;
    int want_status;
  } cases[] = {
      {"head -c 1G /dev/zero | \"$0\" show -", "neither", 4},
      {"cat /dev/zero | \"$0\" show -", "neither", 4},
      {"cat /dev/zero | \"$0\" check -", "not a KANATUNE", 4},
      {"cat /dev/zero | \"$0\" convert - OUT.DAT", "neither", 4},
      {"yes | \"$0\" show /dev/stdin", "neither", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ProgramOptions options;
    options.program = {"bash", "-c", std::string(c.script) + "; s=(\"${PIPESTATUS[@]}\"); echo \"${s[*]}\""};
    options.program.push_back(KANATUNE_BINARY);
    options.env.push_back("LANGUAGE=C");
    options.env.push_back("LC_ALL=C");
    const ProgramResult r = kanatune({}, options);
    // The writer was cut off (a signal, or a write error where it is
    // ignored), the program refused.
    EXPECT_NE(r.out.rfind("0 ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find(' ') + 1), std::to_string(c.want_status) + "\n");
    EXPECT_NE(r.err.find(c.want_err), std::string::npos) << r.err;
  }
  EXPECT_EQ(dir.names().count("OUT.DAT"), 0u);
}

// A stream may be endless: what the program holds of it has a bound,
// 256 MiB, whatever comes. The kernel's count of the most memory the
// program had is the test's own measure; the sanitizers' bookkeeping (a
// shadow of an eighth, and freed blocks kept a while) is told not to keep
// freed blocks, and has its eighth allowed.
TEST_F(CliStream, AnEndlessDataFileIsHeldInBoundedMemory) {
  constexpr long kBound = 256L << 20;
  const std::string data_file = "{ printf '[KANATUNE 01.01]\\r\\n[NOTE]\\r\\n'; yes 'メモの一行、いつまでも続く'; }";
  const struct {
    std::string script;
    int want_status;
    const char* want_err;
  } cases[] = {
      // The note would be held whole to be shown: past the bound it is refused.
      {data_file + " | \"$0\" show -", 5, "96 MiB"},
      // Into a file of two names the new text is made whole first: the same.
      {data_file + " | \"$0\" convert --force - LINKED.DAT", 6, "96 MiB"},
      // Checked as it comes: 600 MiB go through in the memory of a little.
      {data_file + " | head -c 600M | \"$0\" check -", 0, ""},
  };
  dir.write("LINKED.DAT", dir.read("START.DAT"));
  ASSERT_EQ(link((dir / "LINKED.DAT").c_str(), (dir / "OTHER.DAT").c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ProgramOptions options;
    options.program = {"bash", "-c", c.script, KANATUNE_BINARY};
    options.env.push_back("LANGUAGE=C");
    options.env.push_back("LC_ALL=C");
    options.env.push_back("ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=0");
    const ProgramResult r = kanatune({}, options);
    EXPECT_EQ(r.status, c.want_status) << r.err;
    EXPECT_NE(r.err.find(c.want_err), std::string::npos) << r.err;
    EXPECT_LT(r.peak_memory, kBound + kBound / 8);
  }
  EXPECT_EQ(dir.read("LINKED.DAT"), dir.read("START.DAT"));
}

// A large data file through a pipe is checked and converted as it comes,
// to the same listing and the same bytes as from the file; a second [NOTE]
// section, the note, takes the place of the first one's lines already
// written.
TEST_F(CliStream, ALargeDataFileThroughAPipeGivesWhatTheFileGives) {
  std::string note;
  for (int i = 0; note.size() < (size_t{24} << 20); ++i) {
    note += "メモの" + std::to_string(i) + "行目\n";
    if (i % 100000 == 7) note += std::string(700, 'x') + "\n";  // pieces of a long line
  }
  const std::string first = data_test::sjis_crlf("[KANATUNE 01.01]\n[NOTE]\n" + note +
                                                 "[MODE]\nfoo\n入力位置 = 行頭\n");
  dir.write("BIG.DAT", first);
  dir.write("TWO.DAT", first + data_test::sjis_crlf("[NOTE]\nほかのメモ\n[KEY]\n変換 = XFER\n"));
  for (const char* file : {"BIG.DAT", "TWO.DAT"}) {
    SCOPED_TRACE(file);
    const ProgramResult want_check = kanatune({"check", file});
    const ProgramResult got_check = kanatune({"check", "-"}, piped(dir.read(file)));
    EXPECT_EQ(got_check.status, want_check.status);
    // The same lines, of standard input.
    std::string want_listing = want_check.out;
    for (size_t at = 0; (at = want_listing.find(file, at)) != std::string::npos;) {
      want_listing.replace(at, std::strlen(file), "標準入力");
    }
    EXPECT_FALSE(want_listing.empty());
    EXPECT_EQ(got_check.out, want_listing);
    // The faulty lines skipped, as the menu skips them.
    ASSERT_EQ(kanatune({"convert", "--lenient", file, "FROM_FILE.DAT"}).status, 0);
    const ProgramResult got = kanatune({"convert", "--lenient", "-", "FROM_PIPE.DAT"}, piped(dir.read(file)));
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err.rfind("kanatune: 標準入力: ", 0), 0u) << got.err;  // its faulty line, as from the file
    EXPECT_TRUE(dir.read("FROM_PIPE.DAT") == dir.read("FROM_FILE.DAT"));
    const ProgramResult to_out = kanatune({"convert", "--lenient", "-", "/dev/stdout"}, piped(dir.read(file)));
    if (std::string(file) == "BIG.DAT") {
      EXPECT_EQ(to_out.status, 0) << to_out.err;
      EXPECT_TRUE(to_out.out == dir.read("FROM_FILE.DAT"));
    } else {
      // What went out of the first note cannot be taken back from a pipe.
      EXPECT_EQ(to_out.status, 6) << to_out.err;
    }
    unlink((dir / "FROM_FILE.DAT").c_str());
    unlink((dir / "FROM_PIPE.DAT").c_str());
  }
}

}  // namespace
