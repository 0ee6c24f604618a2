// kanatune show, run as the real binary on synthetic drivers of every build
// and on data files.
#include "cli/cli_show.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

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

// What iconv makes of one character of CP932 in UTF-8, or nothing where it
// makes no one character of it.
std::string iconv_character(const std::string& sjis) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  char out[16];
  char* in = const_cast<char*>(sjis.data());
  char* o = out;
  size_t il = sjis.size(), ol = sizeof out;
  const bool converted = iconv(cd, &in, &il, &o, &ol) != static_cast<size_t>(-1) && il == 0;
  iconv_close(cd);
  std::string utf8 = converted ? std::string(out, o) : std::string();
  // Exactly one character, and no control character (C0 but TAB, DEL, C1).
  const auto lead = utf8.empty() ? 0 : static_cast<unsigned char>(utf8[0]);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (utf8.size() != length) return {};
  if (length == 1 && ((lead < 0x20 && lead != '\t') || lead == 0x7F)) return {};
  if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(utf8[1]) < 0xA0) return {};
  return utf8;
}

// show as the plain text it promises: what iconv converts is that; a byte
// that starts no character stands for itself as "?", and a lead byte whose
// pair is no character is "?" with the byte after it taken on its own.
std::string expected_text(const std::string& sjis) {
  std::string utf8 = iconv_character(sjis);
  if (!utf8.empty()) return utf8;
  if (sjis.size() == 1) return "?";
  return "?" + expected_text(sjis.substr(1));
}

// The note as show printed it: between its header and the blank line
// before the settings.
std::string shown_note(const std::string& out) {
  const size_t begin = out.find("[NOTE]\n");
  const size_t end = out.find("\n[MODE]\n");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
  return out.substr(begin + 7, end - begin - 7);
}

ProgramResult show_note(TestTempDir& dir, const std::string& note_crlf) {
  std::string file = data_test::example_file("\n");
  file.replace(file.find("[NOTE]\r\n") + 8, 2, note_crlf);
  dir.write("NOTE.DAT", file);
  return run_kanatune({"show", "NOTE.DAT"}, dir.path());
}

TEST(CliShow, NoteOfEveryByteAndEveryPairAsIconvConvertsIt) {
  TestTempDir dir;
  // Every single byte but those that end a line, the stream or a note
  // line's text, and every pair that starts with a lead byte: one to a
  // place, a blank after each, so that a pair that is no character shows
  // what its second byte makes alone.
  std::vector<std::string> units;
  for (int b = 1; b < 0x100; ++b) {
    if (b != '\n' && b != '\r' && b != 0x1A) units.push_back(std::string(1, static_cast<char>(b)));
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead < 0xE0) continue;
    for (int trail = 0x01; trail < 0x100; ++trail) {
      if (trail == '\n' || trail == '\r' || trail == 0x1A) continue;
      units.push_back(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    }
  }
  // Twice over, the second time one byte further along the lines.
  std::string note, want;
  for (const char* start : {"u ", "v  "}) {
    for (size_t i = 0; i < units.size(); ++i) {
      // Never "[" first: that line would open a section.
      if (i % 16 == 0) {
        note += start;
        want += start;
      }
      note += units[i] + " ";
      want += expected_text(units[i]) + " ";
      if (i % 16 == 15 || i + 1 == units.size()) {
        note += "\r\n";
        want += "\n";
      }
    }
  }
  ASSERT_GT(note.size(), size_t{64} * 1024);  // more than one piece of output
  const ProgramResult r = show_note(dir, note);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string shown = shown_note(r.out);
  ASSERT_EQ(shown.size(), want.size());
  EXPECT_TRUE(shown == want);  // not printed: 400 KiB on a failure
  for (size_t i = 0; i < shown.size() && i < want.size(); ++i) {
    if (shown[i] != want[i]) {
      ADD_FAILURE() << "first difference at " << i << ": " << want.substr(i > 20 ? i - 20 : 0, 40);
      break;
    }
  }
}

TEST(CliShow, CharactersAcrossThePiecesOfOutputStayWhole) {
  TestTempDir dir;
  // Lines of an ASCII byte and 30 kanji: the pieces of 64 KiB the output
  // is converted in end inside a kanji again and again.
  std::string line = "x", want_line = "x";
  for (int i = 0; i < 30; ++i) {
    line += to_sjis(i % 2 ? "表" : "漢");
    want_line += i % 2 ? "表" : "漢";
  }
  std::string note, want;
  for (int i = 0; i < 5000; ++i) {
    note += line + "\r\n";
    want += want_line + "\n";
  }
  const ProgramResult r = show_note(dir, note);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(shown_note(r.out) == want);
  EXPECT_EQ(r.out.find('?'), std::string::npos);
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
