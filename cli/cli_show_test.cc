// kanatune show, run as the real binary on synthetic drivers of every build
// and on data files.
#include "cli/cli_show.h"

#include <gtest/gtest.h>

#include <string>

#include "custom/custom_data.h"
#include "custom/name_tables.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/data_files.h"
#include "testing/run_program.h"
#include "testing/screen_text.h"
#include "testing/synthetic_driver.h"

namespace {

// Something of every kind the screens show: options off their defaults, a
// mode byte and a colour that no name has, CTRL+letter (the letter slot
// layout), a modifier on no key, two modifiers at once, both attributes.
void varied_customization() {
  reset_defaults();
  const uint8_t modes[MODE_COUNT] = {0x10, 0x02, 0x01, 0x00, 0x07, 0xFF, 0x02, 0x58};
  for (int i = 0; i < MODE_COUNT; ++i) custom_data.modes[i] = modes[i];
  custom_data.keys[8] = 7;                     // INS
  custom_data.keys[11] = MOD_SHIFT;            // SHIFT with no key
  custom_data.keys[12] = MOD_SHIFT | MOD_GRPH | 31;  // HOME under two modifiers
  custom_data.keys[22] = MOD_CTRL | 37;        // CTRL+D
  custom_data.keys[23] = MOD_GRPH | 14;        // GRPH+F1
  custom_data.colors[0] = 0xE1 | ATTR_BIT_REVERSE | ATTR_BIT_UNDERLINE;
  custom_data.colors[1] = 0x03;  // the blink bit: no colour has it
  custom_data.colors[6] = 0x21;
}

TEST(CliShow, DriverOfEveryBuild) {
  TestTempDir dir;
  for (int v = 0; v < DRIVER_VERSION_COUNT; ++v) {
    SCOPED_TRACE(v);
    const std::string path = dir / "NECAIK1.DRV";
    write_file(path, synthetic_driver(v));
    varied_customization();
    ASSERT_EQ(store_driver_data(path.c_str(), static_cast<int16_t>(v)), DRIVER_OK);
    const std::string before = read_file(path);

    const ProgramResult r = run_kanatune({"show", "NECAIK1.DRV"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string kind = "システムファイル(" + to_utf8(driver_versions[v].display_name) + ")\n";
    ASSERT_EQ(r.out.substr(0, kind.size()), kind);
    EXPECT_TRUE(text_matches("cli/testdata/show_driver.txt", r.out.substr(kind.size())));
    EXPECT_EQ(read_file(path), before);  // show only reads
  }
  reset_defaults();
}

TEST(CliShow, ExampleDataFile) {
  TestTempDir dir;
  dir.write("START.DAT", data_test::example_file("一行目のメモ\n\n三行目\n"));
  const ProgramResult r = run_kanatune({"show", "START.DAT"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(text_matches("cli/testdata/show_example.txt", r.out));
}

TEST(CliShow, OutputIsPlainTextWhateverTheNoteHolds) {
  TestTempDir dir;
  // A note may hold any byte but CR, LF and 0x1A: escape sequences, a
  // backspace, a lead byte without its trail byte.
  std::string file = data_test::example_file("\n");
  const std::string note = std::string("red \x1B[31mtext\x08 ") + "\x81";
  file.replace(file.find("[NOTE]\r\n") + 8, 2, note + "\r\n");
  dir.write("ODD.DAT", file);
  const ProgramResult r = run_kanatune({"show", "ODD.DAT"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("red ?[31mtext? ?\n"), std::string::npos) << r.out;
  for (char c : r.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

TEST(CliShow, FaultyDataFileIsShownAsTheMenuReadsIt) {
  TestTempDir dir;
  std::string file = data_test::example_file();
  const std::string good = data_test::sjis_crlf("入力文字幅 = 全角\n");
  file.replace(file.find(good), good.size(), data_test::sjis_crlf("入力文字幅 = 横長\n"));
  dir.write("BAD.DAT", file);
  const ProgramResult r = run_kanatune({"show", "BAD.DAT"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "kanatune: BAD.DAT: ファイル中に誤りがあります(個数=1, 先頭行=6)。"
            "無視して処理を続行しました。\n");
  EXPECT_NE(r.out.find("入力文字幅    全角\n"), std::string::npos);  // the default stays
}

}  // namespace
