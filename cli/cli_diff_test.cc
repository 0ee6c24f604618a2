// kanatune diff, run as the real binary on a table of pairs; and its note
// diff, applied by patch(1) to the one side to give the other.
#include "cli/cli_diff.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "sysfile/driver_writer.h"
#include "testing/data_files.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"
#include "testing/tmux_session.h"

namespace {

// The example data file with one line of it replaced.
std::string changed(const std::string& from, const std::string& to, const std::string& note = "\n") {
  std::string file = data_test::example_file(note);
  const std::string old = data_test::sjis_crlf(from);
  file.replace(file.find(old), old.size(), data_test::sjis_crlf(to));
  return file;
}

TEST(CliDiff, TableOfPairs) {
  TestTempDir dir;
  dir.write("START.DAT", data_test::example_file());
  dir.write("KEY.DAT", changed("辞書切替 = NONE\n", "辞書切替 = CTRL D\n"));
  dir.write("COLOR.DAT", changed("変換文節 = 水\n", "変換文節 = 赤 反転\n"));
  dir.write("MODE.DAT", changed("入力文字幅 = 全角\n", "入力文字幅 = 半角\n"));
  dir.write("NOTE1.DAT", data_test::example_file("一\n二\n三\n"));
  dir.write("NOTE2.DAT", data_test::example_file("一\n弐\n三\n四\n"));
  reset_defaults();
  write_file(dir / "START.DRV", synthetic_driver(3));
  ASSERT_EQ(store_driver_data((dir / "START.DRV").c_str(), 3), DRIVER_OK);

  const struct {
    const char* a;
    const char* b;
    int status;
    const char* out;
    std::string err;
  } cases[] = {
      {"START.DAT", "START.DAT", 0, "", ""},
      {"START.DAT", "KEY.DAT", 1, "22 辞書切替: NONE -> ^D\n", ""},
      {"KEY.DAT", "START.DAT", 1, "22 辞書切替: ^D -> NONE\n", ""},
      {"START.DAT", "COLOR.DAT", 1, "変換文節: 水 -> 赤 反転\n", ""},
      {"START.DAT", "MODE.DAT", 1, "入力文字幅: 全角 -> 半角\n", ""},
      {"NOTE1.DAT", "NOTE2.DAT", 1,
       "--- NOTE1.DAT\n+++ NOTE2.DAT\n@@ -1,3 +1,4 @@\n 一\n-二\n+弐\n 三\n+四\n", ""},
      {"START.DRV", "START.DAT", 0, "", ""},
      {"START.DRV", "NOTE1.DAT", 1, "--- START.DRV\n+++ NOTE1.DAT\n@@ -0,0 +1,3 @@\n+一\n+二\n+三\n", ""},
      {"START.DAT", "MISSING.DAT", 3, "",
       "kanatune: MISSING.DAT: ファイルが見つかりません: " + japanese_reason(ENOENT) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    const ProgramResult r = run_kanatune({"diff", c.a, c.b}, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  ProgramOptions piped;
  piped.dir = dir.path();
  piped.stdin_pipe = true;
  piped.stdin_data = dir.read("KEY.DAT");
  const ProgramResult r = run_kanatune({"diff", "START.DAT", "-"}, piped);
  EXPECT_EQ(r.out, "22 辞書切替: NONE -> ^D\n");
}

// Files of the same bytes are told equal without their notes compared,
// with the same reports as files that differ only in their notes.
TEST(CliDiff, SameBytesReportAsTheFullComparison) {
  TestTempDir dir;
  const std::string note = "一\n二\n";
  dir.write("A.DAT", data_test::example_file(note));
  dir.write("COPY.DAT", data_test::example_file(note));
  const std::string faulty = changed("入力文字幅 = 全角\n", "入力文字幅 = 全角\nどれでもない = 1\n", note);
  dir.write("BAD.DAT", faulty);
  dir.write("BADCOPY.DAT", faulty);
  std::string other = faulty;
  other.replace(other.find(data_test::sjis_crlf("二\n")), data_test::sjis_crlf("二\n").size(),
                data_test::sjis_crlf("弐\n"));
  dir.write("BADOTHER.DAT", other);

  const ProgramResult same = run_kanatune({"diff", "A.DAT", "COPY.DAT"}, dir.path());
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out + same.err, "");
  const ProgramResult itself = run_kanatune({"diff", "A.DAT", "A.DAT"}, dir.path());
  EXPECT_EQ(itself.status, 0);
  EXPECT_EQ(itself.out + itself.err, "");

  const ProgramResult bad_same = run_kanatune({"diff", "BAD.DAT", "BADCOPY.DAT"}, dir.path());
  const ProgramResult bad_other = run_kanatune({"diff", "BAD.DAT", "BADOTHER.DAT"}, dir.path());
  EXPECT_EQ(bad_same.status, 0);
  EXPECT_EQ(bad_other.status, 1);
  EXPECT_EQ(bad_same.out, "");
  ASSERT_NE(bad_other.err.find("BADOTHER.DAT"), std::string::npos);
  std::string expected = bad_other.err;
  expected.replace(expected.find("BADOTHER.DAT"), 12, "BADCOPY.DAT");
  EXPECT_EQ(bad_same.err, expected);
  EXPECT_NE(bad_same.err.find("BAD.DAT"), std::string::npos);
}

// Notes of no line in common, and notes that share a line, as diff -u
// writes them: every line of the one, then every line of the other.
TEST(CliDiff, NotesOfNoLineInCommon) {
  TestTempDir dir;
  dir.write("A.DAT", data_test::example_file("a\nb\nc\n"));
  dir.write("B.DAT", data_test::example_file("x\ny\n"));
  dir.write("C.DAT", data_test::example_file("x\nb\ny\n"));
  const ProgramResult r = run_kanatune({"diff", "A.DAT", "B.DAT"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "--- A.DAT\n+++ B.DAT\n@@ -1,3 +1,2 @@\n-a\n-b\n-c\n+x\n+y\n");
  const ProgramResult shared = run_kanatune({"diff", "A.DAT", "C.DAT"}, dir.path());
  EXPECT_EQ(shared.out, "--- A.DAT\n+++ C.DAT\n@@ -1,3 +1,3 @@\n-a\n+x\n b\n-c\n+y\n");
}

// Random notes of few distinct lines, so that much is shared: patch must
// make the second of the first with the diff, and find nothing left over.
TEST(CliDiff, PatchMakesTheOneNoteOfTheOther) {
  if (std::system("command -v patch > /dev/null 2>&1") != 0) GTEST_SKIP() << "no patch";
  TestTempDir dir;
  std::mt19937 random(22);
  auto lines = [&](int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(std::string(1, static_cast<char>('a' + random() % 4)));
    return out;
  };
  auto text = [](const std::vector<std::string>& l) {
    std::string out;
    for (const std::string& s : l) out += s + "\n";
    return out;
  };
  for (int round = 0; round < 60; ++round) {
    const std::vector<std::string> a = lines(static_cast<int>(random() % 30));
    const std::vector<std::string> b = lines(static_cast<int>(random() % 30));
    const std::string hunks = unified_diff(a, b);
    EXPECT_EQ(hunks.empty(), a == b);
    if (hunks.empty()) continue;
    dir.write("a", text(a));
    dir.write("diff", "--- a\n+++ b\n" + hunks);
    const std::string command =
        "cd " + TmuxSession::quote(dir.path()) + " && patch -s --no-backup-if-mismatch a < diff > out 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << dir.read("out") << hunks;
    EXPECT_EQ(dir.read("a"), text(b)) << hunks;
  }
}

// diff -q says only whether they differ, as diff(1) -q does; --json gives
// each change and the notes' diff; check --json one object a faulty line.
TEST(CliDiff, BriefAndJson) {
  TestTempDir dir;
  dir.write("START.DAT", data_test::example_file());
  dir.write("KEY.DAT", changed("辞書切替 = NONE\n", "辞書切替 = CTRL D\n", "メモ\n"));
  dir.write("BAD.DAT", data_test::sjis_crlf("[KANATUNE 01.01]\n[KEY]\n変換 = F99\n入力 = F1\n"));
  ProgramResult r = run_kanatune({"diff", "-q", "START.DAT", "KEY.DAT"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ファイル START.DAT と KEY.DAT は異なります\n");
  r = run_kanatune({"diff", "--brief", "START.DAT", "START.DAT"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  r = run_kanatune({"diff", "--json", "START.DAT", "KEY.DAT"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "{\"file1\":\"START.DAT\",\"file2\":\"KEY.DAT\",\"changes\":[{\"kind\":\"function\",\"number\":22,"
            "\"name\":\"辞書切替\",\"old\":\"NONE\",\"new\":\"^D\"}],\"note_diff\":\"@@ -0,0 +1 @@\\n+メモ\\n\"}\n");
  r = run_kanatune({"check", "--json", "BAD.DAT"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "{\"file\":\"BAD.DAT\",\"line\":3,\"reason\":\"unknown key name\"}\n"
            "{\"file\":\"BAD.DAT\",\"line\":4,\"reason\":\"unknown item name\"}\n");
}

// The plain diff and --json list the same fields, each with its old and
// new value, in the order of the data file: settings, functions, colours.
TEST(CliDiff, PlainAndJsonListTheSameFields) {
  struct Field {
    const char* kind;
    int number;
    const char* name;
    const char* from;
    const char* to;
  };
  struct Edit {
    const char* from;
    const char* to;
  };
  const struct {
    const char* what;
    std::vector<Edit> edits;
    std::vector<Field> fields;
  } cases[] = {
      {"nothing", {}, {}},
      {"a setting",
       {{"入力文字幅 = 全角\n", "入力文字幅 = 半角\n"}},
       {{"setting", 0, "入力文字幅", "全角", "半角"}}},
      {"a function",
       {{"行末まで削除 = NONE\n", "行末まで削除 = CTRL D\n"}},
       {{"function", 13, "行末まで削除", "NONE", "^D"}}},
      {"a colour",
       {{"着目文節 = 水 反転\n", "着目文節 = 赤\n"}},
       {{"color", 3, "着目文節", "水 反転", "赤"}}},
      {"one of each and more",
       {{"ガイド表示 = 白 反転\n", "ガイド表示 = 黄\n"},
        {"辞書切替 = NONE\n", "辞書切替 = CTRL D\n"},
        {"ローマ字入力 = する\n", "ローマ字入力 = しない\n"},
        {"一括確定 = RET\n", "一括確定 = NONE\n"},
        {"入力文字幅 = 全角\n", "入力文字幅 = 半角\n"}},
       {{"setting", 0, "入力文字幅", "全角", "半角"},
        {"setting", 3, "ローマ字入力", "する", "しない"},
        {"function", 1, "一括確定", "RET", "NONE"},
        {"function", 22, "辞書切替", "NONE", "^D"},
        {"color", 7, "ガイド表示", "白 反転", "黄"}}},
  };
  TestTempDir dir;
  dir.write("A.DAT", data_test::example_file());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = data_test::example_file();
    for (const Edit& e : c.edits) {
      const std::string old = data_test::sjis_crlf(e.from);
      ASSERT_NE(file.find(old), std::string::npos) << e.from;
      file.replace(file.find(old), old.size(), data_test::sjis_crlf(e.to));
    }
    dir.write("B.DAT", file);
    std::string lines, list;
    for (const Field& f : c.fields) {
      char number[4];
      std::snprintf(number, sizeof number, "%02d ", f.number);
      lines += std::string(std::string(f.kind) == "function" ? number : "") + f.name + ": " + f.from +
               " -> " + f.to + "\n";
      list += std::string(list.empty() ? "" : ",") + "{\"kind\":\"" + f.kind +
              "\",\"number\":" + std::to_string(f.number) + ",\"name\":\"" + f.name + "\",\"old\":\"" +
              f.from + "\",\"new\":\"" + f.to + "\"}";
    }
    const int status = c.fields.empty() ? 0 : 1;
    const ProgramResult plain = run_kanatune({"diff", "A.DAT", "B.DAT"}, dir.path());
    EXPECT_EQ(plain.status, status) << plain.err;
    EXPECT_EQ(plain.out, lines);
    const ProgramResult json = run_kanatune({"diff", "--json", "A.DAT", "B.DAT"}, dir.path());
    EXPECT_EQ(json.status, status) << json.err;
    EXPECT_EQ(json.out,
              "{\"file1\":\"A.DAT\",\"file2\":\"B.DAT\",\"changes\":[" + list + "],\"note_diff\":null}\n");
  }
}

}  // namespace
