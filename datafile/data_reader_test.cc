#include "datafile/data_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "custom/name_tables.h"
#include "datafile/data_probe.h"
#include "files/text_stream.h"
#include "testing/data_files.h"
#include "testing/faulty_file_system.h"
#include "testing/short_heap.h"
#include "testing/screen_text.h"

namespace {

using data_test::DataFixture;

// CustomData by value, the note as its text.
struct Snapshot {
  std::array<uint8_t, MODE_COUNT> modes;
  std::array<KeyCode, FUNCTION_COUNT> keys;
  std::array<TextAttr, COLOR_COUNT> colors;
  std::string note;
  bool operator==(const Snapshot&) const = default;

  static Snapshot take() {
    Snapshot s;
    std::memcpy(s.modes.data(), custom_data.modes, sizeof custom_data.modes);
    std::memcpy(s.keys.data(), custom_data.keys, sizeof custom_data.keys);
    std::memcpy(s.colors.data(), custom_data.colors, sizeof custom_data.colors);
    if (custom_data.note.text) s.note.assign(custom_data.note.text, custom_data.note.length);
    return s;
  }
  // What a section header leaves.
  void default_modes() { modes = {0x00, 0x06, 0x00, 0x01, 0x01, 0x03, 0x00, 0x4C}; }
  void default_colors() { colors = {0xC1, 0xC9, 0xA1, 0xA5, 0xC5, 0xE1, 0xE1, 0xE5}; }
  void no_keys() { keys.fill(0); }
};

std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
  os << std::hex << "modes";
  for (int v : s.modes) os << ' ' << v;
  os << "\nkeys";
  for (int v : s.keys) os << ' ' << v;
  os << "\ncolors";
  for (int v : s.colors) os << ' ' << v;
  return os << "\nnote \"" << to_utf8(s.note) << "\"";
}

// The state before each read: nothing of it equals what a section start
// gives, so every element a file leaves alone shows.
void set_before() {
  const uint8_t modes[MODE_COUNT] = {0x10, 0x00, 0x01, 0x00, 0x00, 0xFF, 0x02, 0x58};
  std::memcpy(custom_data.modes, modes, sizeof modes);
  for (int i = 0; i < FUNCTION_COUNT; ++i) custom_data.keys[i] = static_cast<KeyCode>(0x0800 | (i + 1));
  for (TextAttr& c : custom_data.colors) c = 0x65;
  discard_note();
  append_note("old");
}

// Shift-JIS of readable UTF-8, with raw bytes spliced in where needed.
std::string sj(std::string_view utf8) { return to_sjis(utf8); }

constexpr std::string_view kId = "[KANATUNE 01.01]\n";

struct ReadCase {
  const char* name;
  std::string file;
  void (*expect)(Snapshot&);  // from the state before
  int errors;
  int first_line;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReadCase> read_cases() {
  const std::string id(kId);
  return {
      {"DefaultFile", data_test::example_file(),
       [](Snapshot& s) {
         s.default_modes();
         s.default_colors();
         std::memcpy(s.keys.data(), default_keys, sizeof default_keys);
         s.note = "\n";
       },
       0, 0},
      {"KeyOnly", id + "[KEY]\n", [](Snapshot& s) { s.no_keys(); }, 0, 0},
      {"ModeOnly", id + sj("[MODE]\n入力文字幅 = 半角\n"),
       [](Snapshot& s) {
         s.default_modes();
         s.modes[0] = 0x10;
       },
       0, 0},
      {"Separators",
       id + sj("[MODE]\n入力文字幅=半角\n入力文字種\t＝\tカタカナ\n入力位置 : システムライン\n"
               "ローマ字入力 XX しない\n\v句読点変換\f=\rしない;c\n"),
       [](Snapshot& s) {
         s.default_modes();
         s.modes[0] = 0x10;
         s.modes[1] = 0x02;
         s.modes[2] = 0x01;
         s.modes[3] = 0x00;
         s.modes[4] = 0x00;
       },
       0, 0},
      {"NoSeparator", id + sj("[MODE]\n入力文字幅 全角\n入力文字種 = 英数\n"),
       [](Snapshot& s) {
         s.default_modes();
         s.modes[1] = 0x00;
       },
       1, 3},
      {"DoubleByteEqualsJoinsTheWords", id + sj("[MODE]\n\n入力文字幅＝半角\n"),
       [](Snapshot& s) { s.default_modes(); }, 1, 4},
      {"Comments",
       id + sj("[MODE]\n入力文字幅 = 半角 # comment\n同音語表示 = 直接;x\n入力文字種 = 英数 x\n"
               "入力位置 = システムライン#\n"),
       [](Snapshot& s) {
         s.default_modes();
         s.modes[0] = 0x10;
         s.modes[5] = 0xFF;
         s.modes[1] = 0x00;
         s.modes[2] = 0x01;
       },
       1, 5},
      {"ModeValues",
       id + sj("[MODE]\n同音語表示 = 一覧\nガイド表示 = しない\nかな小文字 = ＸＡ\nローマ字入力 = 3\n"
               "入力文字幅\n入力文字幅 =\n"),
       [](Snapshot& s) {
         s.default_modes();
         s.modes[5] = 0x00;
         s.modes[6] = 0x02;
         s.modes[7] = 0x58;
       },
       3, 6},
      {"UnknownNames", id + sj("[MODE]\n入力文字幅X = 半角\n変換 = 半角\n= 半角\n"),
       [](Snapshot& s) { s.default_modes(); }, 3, 3},
      {"BlankLinesInEachSectionKind",
       id + sj("  \t\n[NOTE]\n \t \n\n[MODE]\n\n \t\n[KEY]\n   \n# only a comment\n[COLOR]\n\t\n"),
       [](Snapshot& s) {
         s.note = " \t \n\n";
         s.default_modes();
         s.no_keys();
         s.default_colors();
       },
       4, 8},
      {"ColourWordsInAnyOrder",
       id + sj("[COLOR]\n入力文字 = 白 下線 反転 下線\n仮変換文節 = 青 反転 反転\n変換文節 = 赤\n"
               "ガイド表示 = 緑 下線\n"),
       [](Snapshot& s) {
         s.default_colors();
         s.colors[0] = 0xED;
         s.colors[1] = 0x25;
         s.colors[2] = 0x41;
         s.colors[7] = 0x89;
       },
       0, 0},
      {"ColourWordsCountEachError",
       id + sj("[COLOR]\n入力文字 = 白 反転 x 下線\n変換文節 = 紫 x y z\n着目文節 = 黒 反転\n"
               "モード表示 = 反転\n"),
       [](Snapshot& s) {
         s.default_colors();
         s.colors[0] = 0xE5;
         s.colors[2] = 0x61;
       },
       6, 3},
      {"Modifiers",
       id + sj("[KEY]\n文節延長 = CTRL →\n読み部分確定 = SHIFT NONE\n部首変換２ = GRPH XFER\n"
               "文節縮小 = CTRL\n変換 = ctrl SPACE\n一括確定 = SHIFT CTRL RET\n"
               "次候補群 = CTRL NONE\n部分確定 = NONE\n"),
       [](Snapshot& s) {
         s.no_keys();
         s.keys[36] = 0x100B;
         s.keys[11] = 0x0100;
         s.keys[39] = 0x0806;
         s.keys[9] = 0x1000;
       },
       3, 6},
      {"NamesAreCaseSensitive",
       id + sj("[KEY]\n変換戻し／クリア = esc\n変換戻し／クリア = Esc\n一括確定 = RET\n"
               "[mode]\n入力文字幅 = 半角\n"),
       [](Snapshot& s) {
         s.no_keys();
         s.keys[1] = 0x0004;
       },
       2, 3},
      {"PickerRulesDoNotApply",
       id + sj("[KEY]\n変換戻し／クリア = CTRL ESC\n一括確定 = F1\n変換 = F1\n読み一括確定 = A\n"),
       [](Snapshot& s) {
         s.no_keys();
         s.keys[0] = 0x1001;
         s.keys[1] = 0x000E;
         s.keys[10] = 0x000E;
         s.keys[15] = 0x0022;
       },
       0, 0},
      // 表 ends in 0x5C, ー in 0x5B: trail bytes, not punctuation.
      {"TrailBytesStayInTheWord",
       id + sj("[KEY]\n表示選択 = CTRL \\\nガイド表示切替 = CTRL [\nカーソル先頭 = CTRL @\n"
               "直前文字削除２ = CTRL _\n"),
       [](Snapshot& s) {
         s.no_keys();
         s.keys[43] = 0x103E;
         s.keys[41] = 0x103D;
         s.keys[12] = 0x1021;
         s.keys[42] = 0x1040;
       },
       0, 0},
      {"LeadByteTakesAnyTrail",
       id + sj("[COLOR]\n入力文字 = 白 ") + "\x81" + sj(" 反転\n[KEY]\n一括確定 = F1") + "\x81\n",
       [](Snapshot& s) {
         s.default_colors();
         s.colors[0] = 0xE1;
         s.no_keys();
       },
       2, 3},
      {"WordsLongerThanTheTokenBuffer",
       id + sj("[KEY]\n一括確定 = ") + std::string(200, 'A') + sj("\n変換 = SPACE ") +
           [] {
             std::string w;
             for (int i = 0; i < 150; ++i) w += sj("表");
             return w;
           }() +
           "\n" + std::string(140, 'B') + sj(" = F1\n"),
       [](Snapshot& s) {
         s.no_keys();
         s.keys[10] = 0x0005;
       },
       3, 3},
      {"SecondHeaderStartsOver",
       id + sj("[NOTE]\nfirst\n[KEY]\n一括確定 = RET\n[COLOR]\n入力文字 = 青\n[NOTE]\nsecond\n"
               "[KEY]\n変換 = SPACE\n[COLOR]\n"),
       [](Snapshot& s) {
         s.note = "second\n";
         s.no_keys();
         s.keys[10] = 0x0005;
         s.default_colors();
       },
       0, 0},
      {"NoteLineStartingWithBracket",
       id + sj("[NOTE]\nabc\n[xyz]\ndef\n入力文字幅 = 半角\n[MODE]\n入力文字幅 = 半角\n"),
       [](Snapshot& s) {
         s.note = "abc\n";
         s.default_modes();
         s.modes[0] = 0x10;
       },
       0, 0},
      {"NoteEndsAtASectionHeader", id + sj("[NOTE]\n# 入力文字 = 赤\n[COLOR] anything\n入力文字 = 青\n"),
       [](Snapshot& s) {
         s.note = sj("# 入力文字 = 赤\n");
         s.default_colors();
         s.colors[0] = 0x21;
       },
       0, 0},
      {"EmptyNoteSection", id + "[NOTE]\n[MODE]\n",
       [](Snapshot& s) {
         s.note.clear();
         s.default_modes();
       },
       0, 0},
      {"LineOf600BytesIsTwoPieces", id + "[NOTE]\n" + std::string(600, 'a') + "\n[MODE]\nx\n",
       [](Snapshot& s) {
         s.note = std::string(511, 'a') + "\n" + std::string(89, 'a') + "\n";
         s.default_modes();
       },
       1, 6},
      // One piece and the end of its line: one note line, counted as two,
      // so that writing and reading the note again changes nothing.
      {"LineOf511BytesIsOneNoteLine",
       id + "[NOTE]\n" + std::string(511, 'b') + "\nc\n[MODE]\nx\n",
       [](Snapshot& s) {
         s.note = std::string(511, 'b') + "\nc\n";
         s.default_modes();
       },
       1, 7},
      {"EmptyLineAfterALineOf511BytesStays",
       id + "[NOTE]\n" + std::string(511, 'b') + "\n\nc\n[MODE]\nx\n",
       [](Snapshot& s) {
         s.note = std::string(511, 'b') + "\n\nc\n";
         s.default_modes();
       },
       1, 8},
      {"LineOf510BytesIsOneLine", id + "[NOTE]\n" + std::string(510, 'd') + "\n[MODE]\nx\n",
       [](Snapshot& s) {
         s.note = std::string(510, 'd') + "\n";
         s.default_modes();
       },
       1, 5},
      {"LongEntryLineCountsEachPiece", id + "[MODE]\n" + std::string(600, 'A') + "\n",
       [](Snapshot& s) { s.default_modes(); }, 2, 3},
      {"MissingFinalLineBreak", id + sj("[KEY]\n一括確定 = F1"),
       [](Snapshot& s) {
         s.no_keys();
         s.keys[1] = 0x000E;
       },
       0, 0},
      {"EndOfFileByte", id + sj("[KEY]\n一括確定 = F1\n変換 = F2\x1A\n部分確定 = F3\n[NOTE]\n"),
       [](Snapshot& s) {
         s.no_keys();
         s.keys[1] = 0x000E;
         s.keys[10] = 0x000F;
       },
       0, 0},
      {"CarriageReturnsVanish",
       sj("[KANATUNE 01.01]\r\n[KEY]\r\n一括\r確定 = \rF1\r\r\n\r\n変換 = F\r2\n[NOTE]\r\na\rb\r\n"),
       [](Snapshot& s) {
         s.no_keys();
         s.keys[1] = 0x000E;
         s.keys[10] = 0x000F;
         s.note = "ab\n";
       },
       0, 0},
      {"UnknownHeadersLeaveEverySection",
       id + sj("[MODE]\n入力文字幅 = 半角\n[FOO]\n入力文字種 = 英数\n[MODES]\n入力位置 = システムライン\n"
               "[KEY\n変換 = F1\n[NOTES]\nxx\n [KEY]\n[COLOR]junk\n入力文字 = 青\n"),
       [](Snapshot& s) {
         s.default_modes();
         s.modes[0] = 0x10;
         s.default_colors();
         s.colors[0] = 0x21;
       },
       0, 0},
      {"LinesBeforeTheFirstHeader", sj("入力文字幅 = 半角\n\n  x\n") + id, [](Snapshot&) {}, 0, 0},
      {"ItemNamesBelongToTheirSection",
       id + sj("[MODE]\nガイド表示 = しない\n入力文字 = 青\n[COLOR]\nガイド表示 = 青\n入力文字幅 = 半角\n"),
       [](Snapshot& s) {
         s.default_modes();
         s.modes[6] = 0x02;
         s.default_colors();
         s.colors[7] = 0x21;
       },
       2, 4},
      {"EmptyFile", "", [](Snapshot&) {}, 0, 0},
  };
}

class DataRead : public DataFixture, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(DataRead, AppliesWhatItUnderstandsAndCountsTheRest) {
  const ReadCase& c = GetParam();
  const std::string path = (dir / "CASE.DAT");
  write_file(path, c.file);
  set_before();
  Snapshot expected = Snapshot::take();
  c.expect(expected);
  unsaved_changes = 1;

  EXPECT_EQ(read_data_file(path.c_str()), c.errors ? DATA_SKIPPED_ERRORS : DATA_OK);
  EXPECT_EQ(Snapshot::take(), expected);
  EXPECT_EQ(error_count, c.errors);
  EXPECT_EQ(first_error_line, c.first_line);
  EXPECT_EQ(unsaved_changes, 1);
  if (custom_data.note.text) {
    EXPECT_EQ(custom_data.note.text[custom_data.note.length], '\0');
  }
}

INSTANTIATE_TEST_SUITE_P(DataFile, DataRead, ::testing::ValuesIn(read_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

class DataReader : public DataFixture {};

TEST_F(DataReader, AFileThatCannotBeOpenedChangesNothing) {
  set_before();
  const Snapshot before = Snapshot::take();
  EXPECT_EQ(read_data_file((dir / "MISSING.DAT").c_str()), DATA_FAILED);
  EXPECT_EQ(read_data_file(""), DATA_FAILED);
  EXPECT_EQ(read_data_file(dir.path().c_str()), DATA_FAILED);
  EXPECT_EQ(Snapshot::take(), before);
}

TEST_F(DataReader, AReadErrorFailsTheRead) {
  const std::string path = (dir / "A.DAT");
  write_file(path, data_test::example_file());
  FaultyFileSystem files;
  files.fail_next(FileOp::read);
  EXPECT_EQ(read_data_file(path.c_str()), DATA_FAILED);
}

// A large note is read many lines at a time; a fault at any of its reads
// still fails the whole read.
TEST_F(DataReader, AReadErrorInALargeNoteFailsTheRead) {
  const std::string path = dir / "A.DAT";
  std::string note;
  for (int i = 0; note.size() < 3000000; ++i) note += std::string(static_cast<size_t>(i % 120), 'n') + "\r\n";
  write_file(path, data_test::example_file(note));
  ASSERT_EQ(read_data_file(path.c_str()), DATA_OK);
  for (size_t fault : {size_t{3}, size_t{9}, size_t{20}}) {
    SCOPED_TRACE(testing::Message() << "read " << fault << " fails");
    FaultyFileSystem files;
    size_t reads = 0;
    files.before_call = [&](size_t, FileOp op) {
      if (op == FileOp::read && reads++ == fault) files.fail_next(FileOp::read);
    };
    EXPECT_EQ(read_data_file(path.c_str()), DATA_FAILED);
    EXPECT_GT(reads, fault);
  }
}

// Short of memory for the note, small or large, the read fails and the
// record is as it was: no line is left out, and no part of the file taken.
TEST_F(DataReader, ANoteWithoutMemoryFailsTheRead) {
  const std::string path = dir / "A.DAT";
  for (size_t note_bytes : {size_t{20000}, size_t{3000000}}) {
    for (size_t most : {size_t{0}, size_t{4096}, note_bytes / 3}) {
      SCOPED_TRACE(testing::Message() << "a note of " << note_bytes << " bytes, memory for " << most);
      std::string note;
      for (int i = 0; note.size() < note_bytes; ++i) note += std::string(static_cast<size_t>(i % 200), 'n') + "\n";
      write_file(path, data_test::example_file(note));
      set_before();
      const Snapshot before = Snapshot::take();
      {
        NoMemoryForNoteBeyond heap(most);
        EXPECT_EQ(read_data_file(path.c_str()), DATA_FAILED);
      }
      EXPECT_EQ(Snapshot::take(), before);
      EXPECT_EQ(read_data_file(path.c_str()), DATA_OK);
      EXPECT_EQ(note_text(), note);
    }
  }
}

// A read that fails after the sections before the note were read takes
// none of them: the record is exactly as it was.
TEST_F(DataReader, AReadThatFailsPartWayChangesNothing) {
  const std::string path = dir / "A.DAT";
  std::string note;
  for (int i = 0; note.size() < 3000000; ++i) note += std::string(static_cast<size_t>(i % 120), 'n') + "\n";
  const std::string body(data_test::kBodyLines);
  write_file(path, data_test::sjis_crlf("[KANATUNE 01.01]\n" + body + "[NOTE]\n" + note));
  for (size_t fault : {size_t{1}, size_t{5}, size_t{20}}) {
    SCOPED_TRACE(testing::Message() << "read " << fault << " fails");
    set_before();
    const Snapshot before = Snapshot::take();
    FaultyFileSystem files;
    size_t reads = 0;
    files.before_call = [&](size_t, FileOp op) {
      if (op == FileOp::read && reads++ == fault) files.fail_next(FileOp::read);
    };
    EXPECT_EQ(read_data_file(path.c_str()), DATA_FAILED);
    EXPECT_EQ(Snapshot::take(), before);
  }
  // And a file without a note keeps the note there was.
  write_file(path, data_test::sjis_crlf("[KANATUNE 01.01]\n" + body));
  set_before();
  EXPECT_EQ(read_data_file(path.c_str()), DATA_OK);
  EXPECT_EQ(note_text(), "old\n");
}

TEST_F(DataReader, AReadErrorPartWayEndsTheLines) {
  const std::string path = dir / "A.DAT";
  write_file(path, data_test::example_file(std::string(20000, 'n') + "\n"));
  TextReader* in = text_open(path.c_str());
  ASSERT_NE(in, nullptr);
  TextLine line;
  ASSERT_EQ(text_read_line(in, LINE_BUFFER_SIZE - 1, &line), 0);
  EXPECT_EQ(std::string(line.text, line.length), "[KANATUNE 01.01]");
  FaultyFileSystem files;
  files.fail_next(FileOp::read);
  int status;
  int lines = 1;
  while ((status = text_read_line(in, LINE_BUFFER_SIZE - 1, &line)) == 0) ++lines;
  text_close(in);
  EXPECT_EQ(status, kTextError);
  EXPECT_LT(lines, 40);
}

TEST_F(DataReader, CountsStartAgainWithEachRead) {
  const std::string bad = (dir / "BAD.DAT");
  const std::string good = (dir / "GOOD.DAT");
  write_file(bad, std::string(kId) + "[KEY]\nx\ny\n");
  write_file(good, std::string(kId) + "[KEY]\n");
  EXPECT_EQ(read_data_file(bad.c_str()), DATA_SKIPPED_ERRORS);
  EXPECT_EQ(error_count, 2);
  EXPECT_EQ(first_error_line, 3);
  EXPECT_EQ(read_data_file(good.c_str()), DATA_OK);
  EXPECT_EQ(error_count, 0);
  EXPECT_EQ(first_error_line, 0);
}

// The open-file limit lowered for as long as the object lives.
class FewOpenFiles {
 public:
  explicit FewOpenFiles(rlim_t limit) {
    ok_ = getrlimit(RLIMIT_NOFILE, &saved_) == 0;
    rlimit low = saved_;
    if (low.rlim_cur > limit) low.rlim_cur = limit;
    ok_ = ok_ && setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  ~FewOpenFiles() {
    if (ok_) setrlimit(RLIMIT_NOFILE, &saved_);
  }
  FewOpenFiles(const FewOpenFiles&) = delete;
  FewOpenFiles& operator=(const FewOpenFiles&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// Every read closes its file: far more reads than the process may hold open.
TEST_F(DataReader, ManyReadsInARow) {
  const std::string path = (dir / "A.DAT");
  write_file(path, data_test::example_file("メモ\n"));
  int failed_read = -1;
  {
    // Checked once the limit is lifted: reporting a failure takes file
    // handles too.
    const FewOpenFiles limit(256);
    ASSERT_TRUE(limit.ok());
    for (int i = 0; i < 3000 && failed_read < 0; ++i) {
      if (read_data_file(path.c_str()) != DATA_OK) failed_read = i;
    }
  }
  EXPECT_EQ(failed_read, -1) << "the read that failed";
  EXPECT_EQ(note_text(), sj("メモ\n"));
}

TEST_F(DataReader, CountersStopAtTheirLimit) {
  error_count = 65534;
  first_error_line = 0;
  count_error(70000, FAULT_UNKNOWN_NAME);
  EXPECT_EQ(first_error_line, 65535);
  count_error(3, FAULT_UNKNOWN_NAME);
  count_error(4, FAULT_UNKNOWN_NAME);
  EXPECT_EQ(error_count, 65535);
  EXPECT_EQ(first_error_line, 65535);
}

TEST_F(DataReader, ModifierWords) {
  EXPECT_EQ(modifier_word("SHIFT"), MOD_SHIFT);
  EXPECT_EQ(modifier_word("GRPH"), MOD_GRPH);
  EXPECT_EQ(modifier_word("CTRL"), MOD_CTRL);
  for (const char* other : {"Shift", "ctrl", "CTRL ", "ALT", "", "NONE"}) {
    EXPECT_EQ(modifier_word(other), 0) << other;
  }
}

TEST_F(DataReader, SectionHeadersResetTheirPartOnly) {
  struct Case {
    const char* line;
    Section section;
    const char* const* names;
    int16_t count;
  } cases[] = {
      {"[NOTE]", SECTION_NOTE, nullptr, 0},
      {"[MODE] trailing", SECTION_MODE, mode_item_names, MODE_COUNT},
      {"[KEY]]", SECTION_KEY, function_names, FUNCTION_COUNT},
      {"[COLOR]", SECTION_COLOR, color_items, COLOR_COUNT},
      {"[KANATUNE 01.01]", SECTION_NONE, nullptr, 0},
      {"[Key]", SECTION_NONE, nullptr, 0},
      {"[COLOUR]", SECTION_NONE, nullptr, 0},
      {"[", SECTION_NONE, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    set_before();
    Snapshot expected = Snapshot::take();
    switch (c.section) {
      case SECTION_NOTE: expected.note.clear(); break;
      case SECTION_MODE: expected.default_modes(); break;
      case SECTION_KEY: expected.no_keys(); break;
      case SECTION_COLOR: expected.default_colors(); break;
      default: break;
    }
    SectionTable table{function_names, 99};
    EXPECT_EQ(begin_section(c.line, &table), c.section);
    EXPECT_EQ(table.names, c.names);
    EXPECT_EQ(table.count, c.count);
    EXPECT_EQ(Snapshot::take(), expected);
  }
  set_before();
  SectionTable table{};
  begin_section("[NOTE]", &table);
  EXPECT_EQ(custom_data.note.text, nullptr);  // the block is freed, not just emptied
  EXPECT_EQ(custom_data.note.capacity, 0u);
}

TEST(DataTokens, SplitsLinesIntoTokens) {
  struct Case {
    std::string line;
    std::vector<std::string> tokens;
  } cases[] = {
      {"", {}},
      {" \t\v\f\r\n ", {}},
      {"abc = DEF", {"abc", "=", "DEF"}},
      {"a1b2=c3", {"a1b2", "=", "c3"}},
      {"x#comment", {"x"}},
      {"x ; y", {"x"}},
      {"#", {}},
      {"a-b.c", {"a", "-", "b", ".", "c"}},
      {"\x01\x7F", {"\x01", "\x7F"}},
      {"()", {"(", ")"}},
      {sj("全角＝半角"), {sj("全角＝半角")}},
      {sj("表示") + "=" + sj("ー"), {sj("表示"), "=", sj("ー")}},
      {"\x95\x5C\\", {"\x95\x5C", "\\"}},
      {"\x81 x y", {"\x81 x", "y"}},
      {"\x81#x", {"\x81#x"}},
      {"a\x81", {"a\x81"}},
      {"\xB1\xB2=\x80\xFD\xFF", {"\xB1\xB2", "=", "\x80\xFD\xFF"}},
      {"AB\xB1\x81", {"AB\xB1\x81"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const char* cursor = c.line.c_str();
    std::vector<std::string> got;
    while (const char* token = next_token(&cursor)) got.push_back(token);
    EXPECT_EQ(got, c.tokens);
    EXPECT_EQ(next_token(&cursor), nullptr);
    EXPECT_EQ(token_buffer[0], '\0');
  }
}

TEST(DataTokens, ALongWordIsCutToTheBufferAndSkippedWhole) {
  const std::string line = std::string(300, 'W') + " = x";
  const char* cursor = line.c_str();
  const char* word = next_token(&cursor);
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(std::string(word), std::string(TOKEN_BUFFER_SIZE - 1, 'W'));
  EXPECT_EQ(std::string(next_token(&cursor)), "=");
  EXPECT_EQ(std::string(next_token(&cursor)), "x");
}

TEST(DataTokens, TheCursorStaysAtAComment) {
  const std::string line = "a # b";
  const char* cursor = line.c_str();
  next_token(&cursor);
  EXPECT_EQ(next_token(&cursor), nullptr);
  EXPECT_EQ(std::string(cursor), "# b");
}

class DataNote : public DataFixture {};

// The block grows geometrically: a note of a megabyte takes a handful of
// new blocks, not one per 512 bytes.
TEST_F(DataNote, GrowsInFewStepsOfWholeBlocks) {
  const std::string line(99, 'n');
  std::set<size_t> capacities;
  size_t length = 0;
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(append_note(line.c_str()));
    length += line.size() + 1;
    const NoteText& note = custom_data.note;
    ASSERT_EQ(note.length, length);
    ASSERT_EQ(note.capacity % 512, 0u);
    ASSERT_GE(note.capacity, note.length + 1);
    ASSERT_EQ(note.text[note.length], '\0');
    capacities.insert(note.capacity);
  }
  EXPECT_LT(capacities.size(), 20u);
  EXPECT_EQ(note_text().substr(0, 100), line + "\n");
}

TEST_F(DataNote, AnEmptyLineIsALineBreak) {
  ASSERT_TRUE(append_note(""));
  EXPECT_EQ(note_text(), "\n");
  EXPECT_EQ(custom_data.note.capacity, 512u);
  ASSERT_TRUE(append_note(std::string(509, 'x').c_str()));  // 1 + 510 + NUL fills the block
  EXPECT_EQ(custom_data.note.capacity, 512u);
}

}  // namespace
