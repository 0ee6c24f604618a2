#include "datafile/data_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "files/dos_file.h"
#include "testing/child_process.h"
#include "testing/data_files.h"
#include "testing/faulty_file_system.h"
#include "testing/screen_text.h"

namespace {

using data_test::DataFixture;
using data_test::example_file;
using data_test::sjis_crlf;

class DataWriter : public DataFixture {
 protected:
  std::string write_and_read_back() {
    const std::string path = (dir / "OUT.DAT");
    EXPECT_EQ(write_data_file(path.c_str()), DATA_OK);
    return read_file(path);
  }
};

TEST_F(DataWriter, AfterStartUpWritesTheSeventyLinesOfTheExample) {
  const std::string bytes = write_and_read_back();
  const std::string expected = example_file();
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 70);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");  // and no end-of-file byte after it
}

TEST_F(DataWriter, WritesTheNoteInPlaceOfTheEmptyLine) {
  ASSERT_TRUE(append_note(to_sjis("一行目のメモ").c_str()));
  ASSERT_TRUE(append_note("  # second; line"));
  EXPECT_EQ(write_and_read_back(), example_file("一行目のメモ\n  # second; line\n"));
}

TEST_F(DataWriter, WritingAgainAfterReadingGivesTheSameBytes) {
  for (const char* note : {"", "メモ\n\n  last line\n"}) {
    SCOPED_TRACE(note);
    discard_note();
    const std::string first = (dir / "FIRST.DAT");
    write_file(first, example_file(*note ? note : "\n"));
    ASSERT_EQ(read_data_file(first.c_str()), DATA_OK);
    EXPECT_EQ(note_text(), *note ? to_sjis(note) : "\n");
    EXPECT_EQ(write_and_read_back(), read_file(first));
  }
}

TEST_F(DataWriter, KeysWithModifiers) {
  struct Case {
    KeyCode key;
    const char* line;  // UTF-8
    KeyCode read_back;
  } cases[] = {
      {0x0000, "変換戻し／クリア = NONE", 0x0000},
      {0x0100, "変換戻し／クリア = SHIFT NONE", 0x0100},
      {0x0800, "変換戻し／クリア = GRPH NONE", 0x0800},
      {0x1000, "変換戻し／クリア = CTRL NONE", 0x1000},
      {0x1040, "変換戻し／クリア = CTRL _", 0x1040},
      {0x103E, "変換戻し／クリア = CTRL \\", 0x103E},
      // Several modifier bits at once, only from a driver: no word for them.
      {0x0906, "変換戻し／クリア = XFER", 0x0006},
      {0x0206, "変換戻し／クリア = XFER", 0x0006},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    reset_defaults();
    custom_data.keys[0] = c.key;
    const std::string bytes = write_and_read_back();
    EXPECT_NE(bytes.find(sjis_crlf(std::string("[KEY]\n") + c.line + "\n")), std::string::npos);
    custom_data.keys[0] = 0x0017;
    EXPECT_EQ(read_data_file((dir / "OUT.DAT").c_str()), DATA_OK);
    EXPECT_EQ(custom_data.keys[0], c.read_back);
  }
}

TEST_F(DataWriter, ValuesWithoutTextAreWrittenAsNumbersTheReaderRefuses) {
  custom_data.modes[1] = 0x04;   // "入力文字種" has no option for it
  custom_data.modes[5] = 0x0A;   // "同音語表示" neither
  custom_data.colors[0] = 0x0D;  // black, reverse and underline
  custom_data.colors[3] = 0xE3;  // white blinking
  const std::string bytes = write_and_read_back();
  for (const char* line : {"入力文字種 = 0x04\n", "同音語表示 = 0x0A\n", "入力文字 = 0x01 反転 下線\n",
                           "着目文節 = 0xE3\n"}) {
    EXPECT_NE(bytes.find(sjis_crlf(line)), std::string::npos) << line;
  }
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 70);

  EXPECT_EQ(read_data_file((dir / "OUT.DAT").c_str()), DATA_SKIPPED_ERRORS);
  EXPECT_EQ(error_count, 4);
  EXPECT_EQ(first_error_line, 7);
  EXPECT_EQ(custom_data.modes[1], 0x06);
  EXPECT_EQ(custom_data.modes[5], 0x03);
  EXPECT_EQ(custom_data.colors[0], 0xC1);
  EXPECT_EQ(custom_data.colors[3], 0xA5);
}

TEST_F(DataWriter, ChangesNeitherTheRecordNorTheFlag) {
  ASSERT_TRUE(append_note("note"));
  custom_data.keys[3] = 0x1022;
  unsaved_changes = 1;
  const CustomData before = custom_data;
  write_and_read_back();
  EXPECT_EQ(unsaved_changes, 1);
  EXPECT_EQ(std::memcmp(&before, &custom_data, sizeof before), 0);
}

// An existing data file that a failed write must leave whole.
class DataWriterFailure : public DataWriter {
 protected:
  void SetUp() override {
    DataWriter::SetUp();
    target = dir / "KEEP.DAT";
    old_bytes = example_file("the old note\n");
    write_file(target, old_bytes);
    custom_data.modes[0] = 0x10;  // so that a completed write would differ
  }
  // A note long enough that the text reaches the disk while the lines are
  // still being written, not only when the file is closed.
  static void long_note() {
    discard_note();
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(append_note("a line of the note, long enough"));
  }
  // A failed write leaves nothing of its own behind either.
  void expect_old_file_whole() {
    EXPECT_EQ(read_file(target), old_bytes);
    EXPECT_EQ(dir.names(), std::set<std::string>{"KEEP.DAT"});
  }
  std::string target;
  std::string old_bytes;
};

// Faults while the lines are written, also while they are still being
// written rather than when the file is closed.
TEST_F(DataWriterFailure, FaultsKeepTheOldFile) {
  for (bool long_text : {false, true}) {
    if (long_text) long_note();
    for (FileOp op : {FileOp::write, FileOp::sync, FileOp::rename}) {
      for (int error : {EIO, ENOSPC, kShortWrite}) {
        if (op != FileOp::write && error != EIO) continue;
        SCOPED_TRACE(testing::Message() << file_op_name(op) << " " << error << ", long " << long_text);
        FaultyFileSystem files;
        files.fail_next(op, error);
        EXPECT_EQ(write_data_file(target.c_str()), DATA_FAILED);
        expect_old_file_whole();
      }
    }
  }
  // The same write without a fault goes through.
  EXPECT_EQ(write_data_file(target.c_str()), DATA_OK);
  EXPECT_NE(read_file(target), old_bytes);
}

// A file-size limit makes the write fail part way through the file; the
// signal it raises ends nothing.
TEST_F(DataWriterFailure, AFileSizeLimitKeepsTheOldFile) {
  for (bool long_text : {false, true}) {
    SCOPED_TRACE(long_text);
    if (long_text) long_note();
    const ChildEnd end = run_in_child([&] {
      signal(SIGXFSZ, SIG_DFL);
      const rlim_t bytes = long_text ? 6000 : 600;
      const rlimit limit{bytes, bytes};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
      return write_data_file(target.c_str()) == DATA_FAILED ? 0 : 1;
    });
    EXPECT_TRUE(end.exited && end.code == 0) << end.describe();
    expect_old_file_whole();
  }
}

TEST_F(DataWriter, APathThatNamesNoFileIsRefused) {
  for (const std::string& path : {std::string(), dir.path(), (dir / "NO/SUCH/DIR.DAT")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(write_data_file(path.c_str()), DATA_FAILED);
  }
}

}  // namespace
