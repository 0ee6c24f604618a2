// kanatune check, run as the real binary: every line the reader skips, with
// its number and reason, and the count and first line that the menu shows.
#include "cli/cli_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "app/data_commands.h"
#include "datafile/data_reader.h"
#include "machine/vram.h"
#include "screen/path_prompt.h"
#include "screen/text_screen.h"
#include "testing/commands.h"
#include "testing/data_files.h"
#include "testing/program_state.h"
#include "testing/run_program.h"
#include "testing/scripted_machine.h"
#include "testing/screen_text.h"

namespace {

using data_test::sjis_crlf;

struct Fault {
  int line;
  const char* reason;
};

struct Case {
  const char* what;
  const char* lines;  // after the identification line, UTF-8
  std::vector<Fault> faults;
  int counted;  // what the menu counts
};

// Each file holds the identification line, then the lines of the case.
const Case kCases[] = {
    {"a value no option has", "[MODE]\n入力文字幅 = 横長\n", {{3, "設定値が正しくありません"}}, 1},
    {"a name no item has", "[MODE]\n入力文字巾 = 全角\n", {{3, "項目名が正しくありません"}}, 1},
    {"only a comment", "[MODE]\n   # 何もなし\n", {{3, "項目名がありません"}}, 1},
    {"no separator", "[MODE]\n入力文字幅 全角\n", {{3, "値がありません(\"=\"が抜けていませんか)"}}, 1},
    {"no value", "[COLOR]\n\n入力文字 =\n", {{4, "値がありません(\"=\"が抜けていませんか)"}}, 1},
    {"text after the value", "[MODE]\n入力文字幅 = 全角 x\n", {{3, "値の後に余分な語があります(値は設定されます)"}}, 1},
    {"a modifier without its key", "[KEY]\n文節延長 = CTRL\n", {{3, "修飾キーの後にキー名がありません"}}, 1},
    {"a key name in the wrong case", "[KEY]\n変換戻し／クリア = esc\n", {{3, "キー名が正しくありません"}}, 1},
    {"a colour no name has", "[COLOR]\n入力文字 = 黒\n", {{3, "色名が正しくありません"}}, 1},
    {"two faults on one line",
     "[COLOR]\n入力文字 = 白 点滅 x\n",
     {{3, "色の後に反転・下線以外の語があります(色は設定されます)"},
      {3, "値の後に余分な語があります(値は設定されます)"}},
     2},
    {"a misspelt section", "[KYE]\n一括確定 = RET\n[MODE]\n入力文字幅 = 横長\n",
     {{2, "不明なセクションです(次のセクションまでの行は無視されます)"}, {5, "設定値が正しくありません"}},
     1},
    {"a note line that looks like a header", "[NOTE]\nメモ\n[memo]\nメモの続き\n",
     {{4, "不明なセクションです(次のセクションまでの行は無視されます)"}},
     0},
};

std::string file_of(const Case& c) { return sjis_crlf(std::string("[KANATUNE 01.01]\n") + c.lines); }

TEST(CliCheck, ListsEveryFaultWithItsLineAndReason) {
  TestTempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    dir.write("F.DAT", file_of(c));
    const ProgramResult r = run_kanatune({"check", "F.DAT"}, dir.path());
    std::string listing;
    for (const Fault& f : c.faults) listing += "F.DAT:" + std::to_string(f.line) + ": " + f.reason + "\n";
    EXPECT_EQ(r.out, listing);
    EXPECT_EQ(r.status, 1);

    // The menu's numbers, from the same read.
    reset_defaults();
    read_data_file((dir / "F.DAT").c_str());
    discard_note();
    EXPECT_EQ(error_count, c.counted);
    const std::string summary =
        c.counted > 0 ? "ファイル中に誤りがあります(個数=" + std::to_string(error_count) +
                            ", 先頭行=" + std::to_string(first_error_line) + ")。"
                      : std::string("不明なセクションがあります。");
    EXPECT_EQ(r.err, "kanatune: F.DAT: " + summary + "\n");
  }
  reset_defaults();
}

TEST(CliCheck, PiecesOfALongLineAreLinesOfTheirOwn) {
  TestTempDir dir;
  // 600 bytes: a piece of 511 and one of 89, each a name no item has.
  dir.write("LONG.DAT", "[KANATUNE 01.01]\r\n[MODE]\r\n" + std::string(600, 'x') + "\r\n");
  const ProgramResult r = run_kanatune({"check", "LONG.DAT"}, dir.path());
  EXPECT_EQ(r.out, "LONG.DAT:3: 項目名が正しくありません\nLONG.DAT:4: 項目名が正しくありません\n");
  EXPECT_EQ(r.status, 1);
}

TEST(CliCheck, LinesAfterALargeNoteKeepTheirNumbers) {
  TestTempDir dir;
  // A note of more than a megabyte, with every kind of line the reader
  // takes apart: a CR inside, a NUL, a line in two pieces.
  std::string note;
  int lines = 0;
  for (int i = 0; i < 5000; ++i, ++lines) note += "\x83\x81\x83\x82 " + std::to_string(i) + "\r\n";
  note += "a\rb\r\n";
  note += std::string("n\0ul", 4) + "\r\n";
  note += std::string(600, 'x') + "\r\n";
  lines += 4;
  for (int i = 0; i < 10000; ++i, ++lines) note += std::string(100, 'a' + i % 26) + "\r\n";
  dir.write("BIG.DAT", "[KANATUNE 01.01]\r\n[NOTE]\r\n" + note + sjis_crlf("[MODE]\n入力文字幅 = 横長\n"));
  const ProgramResult r = run_kanatune({"check", "BIG.DAT"}, dir.path());
  // The header, [NOTE], the note's lines, [MODE], then the fault.
  EXPECT_EQ(r.out, "BIG.DAT:" + std::to_string(lines + 4) + ": 設定値が正しくありません\n");
  EXPECT_EQ(r.status, 1);
}

// Faulty lines by the tens of thousands, in Shift-JIS and in ASCII, each
// listed once and in order, by check and by a convert that refuses them;
// and those of a UTF-8 file, which reads as faulty Shift-JIS too, only as
// UTF-8.
TEST(CliCheck, EveryFaultyLineIsListedOnceWhateverTheirNumber) {
  TestTempDir dir;
  for (const char* line : {"入力文字巾 = 全角\n", "x\n"}) {
    for (const int count : {3, 70000}) {
      SCOPED_TRACE(std::string(line) + std::to_string(count));
      std::string lines = "[MODE]\n";
      std::string listing;
      for (int i = 0; i < count; ++i) {
        lines += line;
        listing += "F.DAT:" + std::to_string(i + 3) + ": 項目名が正しくありません\n";
      }
      dir.write("F.DAT", sjis_crlf("[KANATUNE 01.01]\n" + lines));
      ProgramResult r = run_kanatune({"check", "F.DAT"}, dir.path());
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.out == listing) << r.out.substr(0, 200);
      // The count stops at the largest the menu shows.
      const std::string summary =
          "ファイル中に誤りがあります(個数=" + std::to_string(count < 65535 ? count : 65535) + ", 先頭行=3)。";
      EXPECT_EQ(r.err, "kanatune: F.DAT: " + summary + "\n");
      r = run_kanatune({"convert", "F.DAT", "OUT.DAT"}, dir.path());
      EXPECT_EQ(r.status, 9);
      EXPECT_TRUE(r.err.compare(0, listing.size(), listing) == 0) << r.err.substr(0, 200);
      EXPECT_EQ(r.err.substr(listing.size()).rfind("kanatune: F.DAT: ", 0), 0u) << r.err.substr(listing.size());
      EXPECT_FALSE(std::filesystem::exists(dir / "OUT.DAT"));
    }
  }
  dir.write("U8.DAT", "[KANATUNE 01.01]\r\n[MODE]\r\n入力文字幅 = 大\r\n[KEY]\r\n変換 = F99\r\n");
  const ProgramResult r = run_kanatune({"check", "U8.DAT"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "U8.DAT: UTF-8として読み込みました\n"
            "U8.DAT:3: 設定値が正しくありません\n"
            "U8.DAT:5: キー名が正しくありません\n");
}

TEST(CliCheck, AFileWithoutFaultsSaysNothing) {
  TestTempDir dir;
  dir.write("START.DAT", data_test::example_file("メモ [ではない]\n"));
  const ProgramResult r = run_kanatune({"check", "START.DAT"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
}

TEST(CliCheck, RefusesWhatIsNoDataFile) {
  TestTempDir dir;
  dir.write("OTHER.DAT", "[KANATUNE 02.01]\r\n");
  ProgramResult r = run_kanatune({"check", "OTHER.DAT"}, dir.path());
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "kanatune: OTHER.DAT: KANATUNEのデータファイルではありません。\n");
  r = run_kanatune({"check", "NONE.DAT"}, dir.path());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "kanatune: NONE.DAT: データファイルが見つかりません: " + japanese_reason(ENOENT) + "\n");
}

// The menu's message for the same file, on the message row.
TEST(CliCheck, AgreesWithTheMenu) {
  TestTempDir dir;
  std::string lines;
  for (const Case& c : kCases) lines += c.lines;
  const std::string path = dir / "ALL.DAT";
  ASSERT_LE(path.size(), static_cast<size_t>(PATH_MAX_TEXT));
  dir.write("ALL.DAT", sjis_crlf("[KANATUNE 01.01]\n" + lines));

  reset_program_state();
  {
    ScriptedMachine m;
    type_path(m, data_file_path, path);
    run_command(m, read_data_command);
  }
  discard_note();
  reset_defaults();
  const std::string message = trimmed(screen_row(MESSAGE_ROW));

  int counted = 0;
  int listed = 0;
  for (const Case& c : kCases) {
    counted += c.counted;
    listed += static_cast<int>(c.faults.size());
  }
  const ProgramResult r = run_kanatune({"check", "ALL.DAT"}, dir.path());
  EXPECT_EQ(r.status, 1);
  const std::string summary =
      "ファイル中に誤りがあります(個数=" + std::to_string(counted) + ", 先頭行=3)。";
  EXPECT_EQ(r.err, "kanatune: ALL.DAT: " + summary + "\n");
  EXPECT_EQ(message, summary + "無視して処理を続行しました。");
  int reported = 0;
  for (size_t at = 0; (at = r.out.find("ALL.DAT:", at)) != std::string::npos; ++at) ++reported;
  EXPECT_EQ(reported, listed);
  EXPECT_EQ(r.out.substr(0, 11), "ALL.DAT:3: ");
}

}  // namespace
