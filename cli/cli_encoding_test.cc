// Data files saved as UTF-8, with a byte-order mark or without, read as
// the Shift-JIS file they were made from; faulty lines refused where a
// file would be written from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/data_files.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

// UTF-8 with CR LF, as an editor keeps the line ends it found.
std::string utf8_crlf(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const std::string kText =
    "[KANATUNE 01.01]\n[NOTE]\n半角カナの\\メモ ｶﾅ\n[MODE]\n入力文字幅 = 半角\n[KEY]\n辞書切替 = CTRL D\n"
    "[COLOR]\n変換文節 = 赤 下線\n";

class CliEncoding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    dir.write("SJIS.DAT", data_test::sjis_crlf(kText));
    dir.write("U8.DAT", utf8_crlf(kText));
    dir.write("BOM.DAT", kBom + utf8_crlf(kText));
    dir.write("LF.DAT", kBom + kText);
  }
  ProgramResult kanatune(const std::vector<std::string>& args) { return run_kanatune(args, dir.path()); }
  TestTempDir dir;
};

TEST_F(CliEncoding, Utf8IsReadAsTheShiftJisItWasMadeFrom) {
  const ProgramResult want = kanatune({"show", "SJIS.DAT"});
  ASSERT_EQ(want.status, 0) << want.err;
  ASSERT_NE(want.out.find("辞書切替          ^D"), std::string::npos) << want.out;
  write_file(dir / "WANT.DRV", synthetic_driver(1));
  ASSERT_EQ(kanatune({"convert", "SJIS.DAT", "WANT.DRV"}).status, 0);
  for (const char* file : {"U8.DAT", "BOM.DAT", "LF.DAT"}) {
    SCOPED_TRACE(file);
    ProgramResult r = kanatune({"show", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, want.out);
    write_file(dir / "GOT.DRV", synthetic_driver(1));
    r = kanatune({"convert", file, "GOT.DRV"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("GOT.DRV"), dir.read("WANT.DRV"));
    // Written, it is Shift-JIS again, byte for byte what the Shift-JIS file makes.
    r = kanatune({"convert", "--force", file, "OUT.DAT"});
    EXPECT_EQ(r.status, 0) << r.err;
    kanatune({"convert", "--force", "SJIS.DAT", "WANT.DAT"});
    EXPECT_EQ(dir.read("OUT.DAT"), dir.read("WANT.DAT"));
    r = kanatune({"check", file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(file) + ": UTF-8として読み込みました\n");
    r = kanatune({"show", "--json", file});
    EXPECT_NE(r.out.find("\"encoding\":\"UTF-8\""), std::string::npos) << r.out;
  }
  EXPECT_EQ(kanatune({"check", "SJIS.DAT"}).out, "");
  EXPECT_NE(kanatune({"show", "--json", "SJIS.DAT"}).out.find("\"encoding\":\"Shift-JIS\""), std::string::npos);
}

TEST_F(CliEncoding, Utf8ThatShiftJisCannotHoldIsAReadFailure) {
  dir.write("EMOJI.DAT", kBom + utf8_crlf(kText + "# 😀\n"));
  write_file(dir / "A.DRV", synthetic_driver(1));
  const ProgramResult r = kanatune({"convert", "EMOJI.DAT", "A.DRV"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "kanatune: EMOJI.DAT: 読み込みに失敗しました: Shift-JISで表せない文字があります\n");
  EXPECT_EQ(dir.read("A.DRV"), synthetic_driver(1));
}

// show still shows a faulty file, with one warning; what would be written
// from it is refused unless --lenient.
TEST_F(CliEncoding, FaultyLinesAreRefusedWhereAFileIsWritten) {
  dir.write("BAD.DAT", utf8_crlf("[KANATUNE 01.01]\n[MODE]\n入力文字幅 = 大\n[KEY]\n変換 = F99\n"));
  write_file(dir / "A.DRV", synthetic_driver(1));
  ProgramResult r = kanatune({"show", "BAD.DAT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  r = kanatune({"convert", "BAD.DAT", "A.DRV"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.err,
            "BAD.DAT:3: 設定値が正しくありません\n"
            "BAD.DAT:5: キー名が正しくありません\n"
            "kanatune: BAD.DAT: ファイル中に誤りがあります(個数=2, 先頭行=3)。"
            "何も書き込んでいません(--lenient で誤りを無視します)。\n");
  EXPECT_EQ(dir.read("A.DRV"), synthetic_driver(1));
  r = kanatune({"convert", "--lenient", "BAD.DAT", "A.DRV"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(dir.read("A.DRV"), synthetic_driver(1));
}

}  // namespace
