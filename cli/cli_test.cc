// kanatune with arguments, run as the real binary: its exit statuses, its
// help and its usage errors, and the languages and character sets it
// speaks.
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <cstdlib>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "sysfile/driver_writer.h"
#include "testing/data_files.h"
#include "testing/run_program.h"
#include "testing/screen_text.h"
#include "testing/synthetic_driver.h"

namespace {

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    write_file(dir / "GOOD.DRV", synthetic_driver(0));
    reset_defaults();
    ASSERT_EQ(store_driver_data((dir / "GOOD.DRV").c_str(), 0), DRIVER_OK);
    write_file(dir / "SHORT.DRV", synthetic_driver(0).substr(0, 0x8000));
    dir.write("START.DAT", data_test::example_file());
    dir.write("BAD.DAT", "[KANATUNE 01.01]\r\n[MODE]\r\nfoo\r\n");
    dir.write("JUNK", "just text\n");
    dir.write("-odd", data_test::example_file());
    dir.write("show", data_test::example_file());  // a command wins over a file of its name
    dir.write("A\\B.DAT", data_test::example_file());
  }
  ProgramResult kanatune(const std::vector<std::string>& args) { return run_kanatune(args, dir.path()); }
  TestTempDir dir;
};

TEST_F(Cli, ExitStatuses) {
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"show", "GOOD.DRV"}, 0},
      {{"show", "--", "-odd"}, 0},
      {{"check", "START.DAT"}, 0},
      {{"convert", "GOOD.DRV", "NEW.DAT"}, 0},
      {{"check", "BAD.DAT"}, 1},
      {{"frobnicate"}, 2},
      {{""}, 2},
      {{"--frobnicate"}, 2},
      {{"show"}, 2},
      {{"show", "GOOD.DRV", "START.DAT"}, 0},
      {{"show", "-x", "GOOD.DRV"}, 2},
      {{"show", "-odd"}, 2},
      {{"check", "-f", "START.DAT"}, 2},
      {{"convert", "START.DAT"}, 2},
      {{"convert", "START.DAT", "A.DAT", "B.DAT"}, 0},
      {{"set", "START.DAT", "--"}, 2},
      {{"show", "A\\B.DAT"}, 0},  // a host name with a backslash, as the shell gave it
      {{"set", "START.DAT", "key.03=F5"}, 9},
      {{"--version", "show"}, 2},
      {{"show", "MISSING"}, 3},
      {{"show", "JUNK"}, 4},
      {{"check", "GOOD.DRV"}, 4},
      {{"show", "SHORT.DRV"}, 5},
      {{"convert", "START.DAT", "SHORT.DRV"}, 6},
      {{"convert", "GOOD.DRV", "START.DAT"}, 7},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " '" + a + "'";
    SCOPED_TRACE(shown);
    const ProgramResult r = kanatune(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      // One line, the program's name first.
      EXPECT_EQ(r.err.rfind("kanatune: ", 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    if (c.status >= 2) {
      EXPECT_EQ(r.out, "");
    }
  }
}

// What the system says follows the program's own text: why a file could
// not be found, read or written.
TEST_F(Cli, FailuresSayWhy) {
  dir.make_dir("FOLDER");
  dir.write("LOCKED.DAT", data_test::example_file());
  chmod((dir / "LOCKED.DAT").c_str(), 0444);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"show", "FOLDER"}, 3, "FOLDER: ファイルが見つかりません: " + japanese_reason(EISDIR)},
      {{"show", "NO/SUCH.DAT"}, 3, "NO/SUCH.DAT: ファイルが見つかりません: " + japanese_reason(ENOENT)},
      {{"convert", "GOOD.DRV", "NO/NEW.DAT"}, 6, "NO/NEW.DAT: 書き込みに失敗しました: " + japanese_reason(ENOENT)},
      {{"convert", "-f", "GOOD.DRV", "LOCKED.DAT"}, 6, "LOCKED.DAT: 書き込みに失敗しました: 読み込み専用のファイルです"},
      {{"show", "SHORT.DRV"}, 5, "SHORT.DRV: 読み込みに失敗しました: DOS3.3C には短すぎます"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const ProgramResult r = kanatune(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "kanatune: " + c.err + "\n");
  }
}

// kanatune started by scripts/run works where it was started, on the
// paths given there.
TEST_F(Cli, TheRunScriptStartsItInTheCallersDirectory) {
  ProgramOptions options;
  options.dir = dir.path();
  options.env = {"LC_ALL=C.UTF-8", "KANATUNE_RUN_BUILD=" + std::filesystem::path(KANATUNE_BINARY).parent_path().string()};
  options.program = {"bash", std::string(KANATUNE_SOURCE_DIR) + "/scripts/run"};
  const ProgramResult r = run_kanatune({"convert", "GOOD.DRV", "HERE.DAT"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("HERE.DAT").rfind("[KANATUNE 01.01]\r\n", 0), 0u);
}

// After the demo's screen (here it cannot start: no terminal) the script
// says where the demo is and how to show its image from there, and that
// command works as written.
TEST_F(Cli, TheDemoSaysHowToTryTheCommandLine) {
  ProgramOptions options;
  options.dir = dir.path();
  options.env = {"LC_ALL=C.UTF-8", "KANATUNE_RUN_BUILD=" + std::filesystem::path(KANATUNE_BINARY).parent_path().string()};
  options.program = {"bash", std::string(KANATUNE_SOURCE_DIR) + "/scripts/run"};
  const ProgramResult r = run_kanatune({"--demo"}, options);
  EXPECT_EQ(r.status, 8);
  const size_t at = r.err.find("\n  cd ");
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string command = r.err.substr(at + 3, r.err.find('\n', at + 1) - at - 3);
  EXPECT_NE(command.find(" show DEMO.FDI"), std::string::npos) << command;
  ProgramOptions shell;
  shell.dir = dir.path();
  shell.program = {"bash", "-c", command};
  const ProgramResult shown = run_kanatune({}, shell);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("DEMO.FDI::A:\\NECAIK1.DRV  driver DOS5.0"), std::string::npos) << shown.out;
}

// Several files: each in turn, a bad one among them reported and passed
// over, the status the worst.
TEST_F(Cli, SeveralFilesOneBadAmongThem) {
  const std::string good = kanatune({"show", "GOOD.DRV"}).out;
  const std::string start = kanatune({"show", "START.DAT"}).out;
  ProgramResult r = kanatune({"show", "GOOD.DRV", "MISSING", "START.DAT", "JUNK"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "==> GOOD.DRV <==\n" + good + "\n==> START.DAT <==\n" + start);
  EXPECT_EQ(r.err,
            "kanatune: MISSING: ファイルが見つかりません: " + japanese_reason(ENOENT) + "\n"
            "kanatune: JUNK: 正しいシステムファイルでもKANATUNEのデータファイルでもありません。\n");
  // Each file from the standard settings, not from the one before.
  r = kanatune({"show", "START.DAT", "GOOD.DRV"});
  EXPECT_EQ(r.out, "==> START.DAT <==\n" + start + "\n==> GOOD.DRV <==\n" + good);
  r = kanatune({"check", "BAD.DAT", "START.DAT", "BAD.DAT", "GOOD.DRV"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "BAD.DAT:3: 項目名が正しくありません\nBAD.DAT:3: 項目名が正しくありません\n");
  EXPECT_EQ(r.err,
            "kanatune: BAD.DAT: ファイル中に誤りがあります(個数=1, 先頭行=3)。\n"
            "kanatune: BAD.DAT: ファイル中に誤りがあります(個数=1, 先頭行=3)。\n"
            "kanatune: GOOD.DRV: KANATUNEのデータファイルではありません。\n");
  EXPECT_EQ(kanatune({"check", "START.DAT", "BAD.DAT"}).status, 1);
  // Each failure with its own reason, or none: not the one of the file before.
  r = kanatune({"show", "MISSING", "😀.DAT"});
  EXPECT_EQ(r.err,
            "kanatune: MISSING: ファイルが見つかりません: " + japanese_reason(ENOENT) +
                "\n"
                "kanatune: 😀.DAT: このパスはShift-JISで表せません。\n");
}

TEST_F(Cli, HelpAndVersionGoToStandardOutput) {
  for (const char* arg : {"--help", "-h"}) {
    const ProgramResult r = kanatune({arg});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("使い方: kanatune\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  7  データファイルがすでに存在し、--force がありません\n"), std::string::npos);
  }
  EXPECT_EQ(kanatune({"convert", "--help"}).out, kanatune({"--help"}).out);
  for (const char* arg : {"--version", "-V"}) {
    const ProgramResult r = kanatune({arg});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "KANATUNE Version 01.01\n"
              "データファイル: [KANATUNE 01.01] を書き込み、[KANATUNE 01 で始まるファイルを読み込みます\n"
              "MIT ライセンスで配布しています。LICENSE ファイルを参照してください。\n");
  }
}

TEST_F(Cli, UsageErrorsGoToStandardError) {
  ProgramResult r = kanatune({"frobnicate"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kanatune: 不明なコマンドです: frobnicate (使い方は kanatune --help)\n");
  r = kanatune({"show", "--all", "GOOD.DRV"});
  EXPECT_EQ(r.err, "kanatune: 不明なオプションです: --all (使い方は kanatune --help)\n");
  r = kanatune({"convert", "GOOD.DRV"});
  EXPECT_EQ(r.err, "kanatune: convert: 引数の数が違います (使い方は kanatune --help)\n");
  // What comes from the command line is shown, but never as a control.
  r = kanatune({"\x1B]0;title\x07"});
  EXPECT_EQ(r.err, "kanatune: 不明なコマンドです: ?]0;title? (使い方は kanatune --help)\n");
}

TEST_F(Cli, AFullStandardOutputIsAWriteFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ProgramOptions options;
  options.dir = dir.path();
  options.stdout_path = "/dev/full";
  // Once standard output is gone nothing more can be said: the files after
  // are not looked at.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", "GOOD.DRV"}, {"show", "--json", "GOOD.DRV"}, {"check", "BAD.DAT"},
        {"get", "GOOD.DRV", "key.00"}, {"--help"}, {"--version"},
        {"show", "GOOD.DRV", "START.DAT", "MISSING"}, {"check", "BAD.DAT", "BAD.DAT", "MISSING"}}) {
    SCOPED_TRACE(args[0]);
    const ProgramResult r = run_kanatune(args, options);
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.err, "kanatune: 標準出力: 書き込みに失敗しました: " + japanese_reason(ENOSPC) + "\n");
  }
}

// Messages follow LC_MESSAGES as gettext has it, Japanese only where the
// character set can show it too.
TEST_F(Cli, MessagesInTheUsersLanguage) {
  const std::string locpath = std::string("LOCPATH=") + KANATUNE_TEST_LOCPATH;
  const struct {
    std::vector<std::string> env;
    bool japanese;
  } cases[] = {
      {{"LC_ALL=C"}, false},
      {{"LC_ALL=C.UTF-8"}, false},
      {{locpath, "LANG=ja_JP.UTF-8"}, true},
      {{locpath, "LC_CTYPE=C.UTF-8", "LC_MESSAGES=ja_JP.UTF-8"}, true},
      {{locpath, "LC_MESSAGES=ja_JP.UTF-8"}, false},  // ASCII cannot show it
      {{locpath, "LANG=ja_JP.UTF-8", "LC_MESSAGES=C"}, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& e : c.env) shown += e + " ";
    SCOPED_TRACE(shown);
    ProgramOptions options;
    options.dir = dir.path();
    options.env = c.env;
    const ProgramResult help = run_kanatune({"--help"}, options);
    EXPECT_EQ(help.out.rfind(c.japanese ? "使い方: kanatune\n" : "Usage: kanatune\n", 0), 0u) << help.out;
    const ProgramResult error = run_kanatune({"show", "JUNK"}, options);
    EXPECT_EQ(error.err, c.japanese ? "kanatune: JUNK: 正しいシステムファイルでもKANATUNEのデータファイルでもありません。\n"
                                    : "kanatune: JUNK: neither a driver of a known build nor a KANATUNE data file\n");
  }
}

// The system's reason is in the language of the messages, English where
// they are English, whatever LC_MESSAGES would make of it.
TEST_F(Cli, TheReasonIsInTheLanguageOfTheMessages) {
  const std::string locpath = std::string("LOCPATH=") + KANATUNE_TEST_LOCPATH;
  ProgramOptions options;
  options.dir = dir.path();
  options.env = {locpath, "LANG=C", "LC_MESSAGES=ja_JP.UTF-8"};
  EXPECT_EQ(run_kanatune({"show", "MISSING"}, options).err,
            "kanatune: MISSING: cannot open the file: No such file or directory\n");
  options.env = {locpath, "LANG=ja_JP.UTF-8"};
  EXPECT_EQ(run_kanatune({"show", "MISSING"}, options).err,
            "kanatune: MISSING: ファイルが見つかりません: " + japanese_reason(ENOENT) + "\n");
}

// A locale that cannot show Japanese gets English; the data that show
// prints has no English, so it stays UTF-8 as on the terminal.
TEST_F(Cli, EnglishWhereTheLocaleShowsNoJapanese) {
  ProgramOptions options;
  options.dir = dir.path();
  options.env = {"LC_ALL=C"};
  ProgramResult r = run_kanatune({"show", "MISSING"}, options);
  EXPECT_EQ(r.err, "kanatune: MISSING: cannot open the file: No such file or directory\n");
  r = run_kanatune({"--help"}, options);
  EXPECT_EQ(r.out.rfind("Usage: kanatune\n", 0), 0u);
  r = run_kanatune({"check", "BAD.DAT"}, options);
  EXPECT_EQ(r.out, "BAD.DAT:3: unknown item name\n");
  EXPECT_EQ(r.err, "kanatune: BAD.DAT: the file has errors (count=1, first line=3)\n");
  EXPECT_EQ(run_kanatune({"show", "GOOD.DRV"}, options).out, kanatune({"show", "GOOD.DRV"}).out);
}

// A locale that is not installed is the C locale, whatever its name says,
// after one warning.
TEST_F(Cli, ALocaleThatIsNotInstalledIsTheCLocale) {
  for (const char* env : {"LC_ALL=xx_XX.UTF-8", "LANG=xx_XX.ISO-8859-1", "LC_CTYPE=xx_XX.eucJP@old"}) {
    SCOPED_TRACE(env);
    ProgramOptions options;
    options.dir = dir.path();
    options.env = {env};
    const std::string name = std::string(env).substr(std::string(env).find('=') + 1);
    const ProgramResult r = run_kanatune({"show", "MISSING"}, options);
    EXPECT_EQ(r.err, "kanatune: the locale " + name +
                         " is not installed; the C locale (UTF-8) is used\n"
                         "kanatune: MISSING: cannot open the file: No such file or directory\n");
  }
}

// The Japanese locales of the old machines, made for the test where the
// system has their sources.
class CliJapaneseLocale : public Cli, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliJapaneseLocale, SpeaksTheLocalesCharacterSet) {
  const std::string charmap = GetParam();
  const std::string name = "ja_JP." + charmap;
  const std::string command = "localedef -c -i ja_JP -f " + charmap + " " + (dir / name) + " >/dev/null 2>&1";
  // Shift-JIS is no ASCII superset (0x5C, 0x7E): localedef warns, and
  // makes it all the same.
  (void)std::system(command.c_str());
  if (!std::filesystem::exists(dir / name)) {
    GTEST_SKIP() << "no " << name << " locale can be made here";
  }
  const std::string sjis_name = to_sjis("設定.DAT");
  std::string local_name;  // the file name as typed in that locale
  ProgramOptions options;
  options.dir = dir.path();
  options.env = {"LOCPATH=" + dir.path(), "LC_ALL=" + name};
  if (charmap == "EUC-JP") {
    local_name = "\xC0\xDF\xC4\xEA.DAT";  // 設定 in EUC-JP
  } else {
    local_name = sjis_name;
  }
  dir.write("設定.DAT", data_test::example_file());
  ProgramResult r = run_kanatune({"show", local_name}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string utf8 = kanatune({"show", "設定.DAT"}).out;
  if (charmap == "EUC-JP") {
    EXPECT_NE(r.out.find("\xC6\xFE\xCE\xCF\xCA\xB8\xBB\xFA"), std::string::npos);  // 入力文字 in EUC-JP
  } else {
    EXPECT_EQ(r.out, to_sjis(utf8));
  }
  r = run_kanatune({"show", "MISSING"}, options);
  const std::string message = charmap == "EUC-JP" ? "\xA5\xD5\xA5\xA1\xA5\xA4\xA5\xEB" : to_sjis("ファイル");
  EXPECT_EQ(r.err.rfind("kanatune: MISSING: " + message, 0), 0u) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Charsets, CliJapaneseLocale, ::testing::Values("EUC-JP", "SHIFT_JIS"));

TEST(CliManPage, RendersWithoutWarnings) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "no groff";
  for (const char* name : {"kanatune.1", "kanatune.ja.1"}) {
    SCOPED_TRACE(name);
    const std::string page = std::string(KANATUNE_SOURCE_DIR) + "/" + name;
    ASSERT_TRUE(std::filesystem::exists(page));
    TestTempDir dir;
    const std::string command = "groff -K utf8 -man -Tutf8 -ww -z '" + page + "' 2> '" + (dir / "warnings") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(dir.read("warnings"), "");
  }
}

}  // namespace
