// A data file written out again with its note read a second time from the
// file instead of held: the same bytes and record as reading it whole and
// writing that, whatever the note holds; a failure on either side leaves
// the target as it was and tells which side it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "datafile/data_writer.h"
#include "testing/data_files.h"
#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/note_file.h"
#include "testing/synthetic_driver.h"

namespace {

using data_test::DataFixture;
using data_test::example_file;
using data_test::sjis_crlf;
using namespace std::string_literals;

class DataSourceCopy : public DataFixture {
 protected:
  // The record before a read: a note of its own, which a file without a
  // [NOTE] section leaves in place.
  void set_before() {
    reset_defaults();
    discard_note();
    custom_data.keys[4] = 0x1025;
    ASSERT_TRUE(append_note("old note"));
  }
  std::string written_after_whole_read(const std::string& source, int16_t* status) {
    set_before();
    *status = read_data_file(source.c_str());
    const std::string target = dir / "WHOLE.DAT";
    EXPECT_EQ(write_data_file(target.c_str()), DATA_OK);
    return read_file(target);
  }
  void compare(const std::string& source);
  std::string written_from_source(const std::string& source, int16_t* status) {
    set_before();
    DataSource* from = nullptr;
    *status = open_data_source(source.c_str(), &from);
    EXPECT_NE(from, nullptr);
    const std::string target = dir / "COPIED.DAT";
    EXPECT_EQ(write_data_file(target.c_str(), DataTarget::data_file, from), DATA_OK);
    EXPECT_FALSE(data_source_read_failed(from));
    close_data_source(from);
    return read_file(target);
  }
};

std::string crlf(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST_F(DataSourceCopy, GivesTheBytesAndRecordOfAWholeRead) {
  const std::string head = "[KANATUNE 01.01]\r\n";
  const std::string piece(511, 'p');
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"an ordinary note", example_file("メモ\n  二行目 # not a comment\n\n")},
      {"no [NOTE] section: the old note stays", sjis_crlf("[KANATUNE 01.01]\n[KEY]\n変換 = F1\n")},
      {"an empty [NOTE] section", head + "[NOTE]\r\n[KEY]\r\n"},
      {"the last of several [NOTE] sections",
       head + crlf("[NOTE]\nfirst\n[MODE]\n[NOTE]\nsecond\nlines\n[COLOR]\n[NOTE]\nthird\n[KEY]\n")},
      {"an empty last [NOTE] after a full one", head + crlf("[NOTE]\nfirst\n[NOTE]\n")},
      {"lines of a piece and of more", head + "[NOTE]\r\n" + piece + "\r\n" + piece + "x\r\n\r\n[KEY]\r\n"},
      {"a piece going on with [NOTE]", head + "[NOTE]\r\nfirst\r\n" + piece + "[NOTE]\r\nlast\r\n"},
      {"LF alone, bare CR, NUL and CR before CR LF",
       head + "[NOTE]\r\nlf only\nbare\rcr\r\nnul\0after\r\ncr cr\r\r\n[KEY]\r\n"s},
      {"a note without a last line end", head + "[NOTE]\r\nno end"},
      {"the end at 0x1A", head + "[NOTE]\r\nbefore\r\nhalf\x1A" + "after\r\n[KEY]\r\n"},
      {"an unknown section ends the note", head + crlf("[NOTE]\nin\n[OTHER]\nout\n[NOTE\nstill out\n")},
      {"CR LF lines up to the 0x1A", head + "[NOTE]\r\nwhole\r\nlines\r\n\x1A[KEY]\r\n"},
      {"CR LF lines up to the end", head + "[NOTE]\r\nwhole\r\nlines\r\n"},
      {"a long line with a CR before the note",
       head + "[MODE]\r\n" + std::string(300, 'x') + "\r" + std::string(400, 'y') + "\r\n[NOTE]\r\nplain\r\n"},
      {"a long line with a CR in an earlier note",
       head + "[NOTE]\r\n" + std::string(200, 'x') + "\r" + std::string(600, 'y') + "\r\n[NOTE]\r\nplain\r\n[KEY]\r\n"},
      {"a line with a CR cut into a piece",
       head + "[NOTE]\r\n" + std::string(100, 'x') + "\r" + std::string(450, 'y') + "\r\nafter\r\n[KEY]\r\n"},
  };
  // Runs of whole CR LF lines over many reads, and a section behind them.
  std::string plain = head + "[MODE]\r\n[NOTE]\r\n";
  for (int i = 0; plain.size() < 700000; ++i) plain += std::string(static_cast<size_t>(i % 97), 'a' + i % 26) + "\r\n";
  plain += "[COLOR]\r\n";
  // Runs of many lines where one of them ends in LF alone.
  std::string mixed = head + "[NOTE]\r\n";
  for (int i = 0; i < 2000; ++i) mixed += std::string(static_cast<size_t>(i % 37), 'm') + (i % 301 ? "\r\n" : "\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir / "IN.DAT";
    write_file(source, c.file);
    compare(source);
  }
  const std::string source = dir / "IN.DAT";
  {
    SCOPED_TRACE("many runs, a line here and there ending in LF alone");
    write_file(source, mixed);
    compare(source);
  }
  SCOPED_TRACE("many runs of CR LF lines, a section after them");
  write_file(source, plain);
  compare(source);
}

// The whole read and write is the oracle: its bytes are held to the format
// by the reader's and writer's own tests.
void DataSourceCopy::compare(const std::string& source) {
  int16_t whole_status = 0, copied_status = 0;
  const std::string whole = written_after_whole_read(source, &whole_status);
  const CustomData whole_record = custom_data;
  const uint16_t whole_errors = error_count;
  const std::string copied = written_from_source(source, &copied_status);
  EXPECT_EQ(copied_status, whole_status);
  EXPECT_EQ(error_count, whole_errors);
  EXPECT_EQ(std::memcmp(custom_data.keys, whole_record.keys, sizeof whole_record.keys), 0);
  EXPECT_EQ(std::memcmp(custom_data.modes, whole_record.modes, sizeof whole_record.modes), 0);
  EXPECT_EQ(std::memcmp(custom_data.colors, whole_record.colors, sizeof whole_record.colors), 0);
  EXPECT_EQ(first_difference(copied, whole), -1);
}

// A note of 64 MiB, in the many runs of the stream's buffer, comes out as
// the file it came from, while the process holds none of it.
TEST_F(DataSourceCopy, ANoteOf64MiBComesOutAsItWent) {
  const std::string source = dir / "BIG.DAT";
  NoteFile file;
  ASSERT_TRUE(make_note_file(source, size_t{64} << 20, &file));
  DataSource* from = nullptr;
  ASSERT_EQ(open_data_source(source.c_str(), &from), DATA_OK);
  EXPECT_EQ(custom_data.note.capacity, 0u);
  const std::string target = dir / "OUT.DAT";
  ASSERT_EQ(write_data_file(target.c_str(), DataTarget::data_file, from), DATA_OK);
  close_data_source(from);
  EXPECT_TRUE(read_file(source) == read_file(target));
}

// A read of the source that fails while the note is copied, or a write of
// the target, leaves the target as it was, and says which it was.
TEST_F(DataSourceCopy, AFailureOnEitherSideKeepsTheTarget) {
  std::string note;
  for (int i = 0; note.size() < 600000; ++i) note += std::string(static_cast<size_t>(i % 90), 'n') + "\n";
  const std::string source = dir / "IN.DAT";
  const std::string target = dir / "OUT.DAT";
  write_file(source, example_file(note));
  for (FileOp op : {FileOp::read, FileOp::write}) {
    SCOPED_TRACE(op == FileOp::read ? "a read fails" : "a write fails");
    write_file(target, example_file("the old one\n"));
    const auto before = dir.contents();
    DataSource* from = nullptr;
    ASSERT_EQ(open_data_source(source.c_str(), &from), DATA_OK);
    {
      FaultyFileSystem files;
      size_t seen = 0;
      files.before_call = [&](size_t, FileOp call) {
        if (call == op && seen++ == 3) files.fail_next(op);
      };
      EXPECT_EQ(write_data_file(target.c_str(), DataTarget::data_file, from), DATA_FAILED);
      EXPECT_GT(seen, 3u);
    }
    EXPECT_EQ(data_source_read_failed(from), op == FileOp::read);
    close_data_source(from);
    EXPECT_EQ(dir.contents(), before);
  }
}

// Another program that takes no lock writes the source in place after it
// was read: whether the note, a section before or after it, or the length
// changed, the second read is not of the file the rest came from.
TEST_F(DataSourceCopy, ASourceChangedInPlaceIsAReadFailure) {
  const std::string source = dir / "IN.DAT";
  const std::string target = dir / "OUT.DAT";
  const std::string original = example_file("first\nsecond\n");
  struct Change {
    const char* what;
    std::string bytes;
  } const changes[] = {
      {"a note line of the same size", [&] {
         std::string b = original;
         b.replace(b.find("first"), 5, "fIRST");
         return b;
       }()},
      {"a byte of the last section", [&] {
         std::string b = original;
         b[b.size() - 3] ^= 1;
         return b;
       }()},
      {"a byte before the note", [&] {
         std::string b = original;
         b[3] ^= 1;
         return b;
       }()},
      {"a section added", original + "[NOTE]\r\nlater\r\n"},
      {"cut short", original.substr(0, original.size() - 10)},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.bytes.size() == original.size(), std::string(c.what).find("size") != std::string::npos ||
                                                     std::string(c.what).find("byte") != std::string::npos);
    write_file(source, original);
    DataSource* from = nullptr;
    ASSERT_EQ(open_data_source(source.c_str(), &from), DATA_OK);
    {
      std::FILE* f = std::fopen(source.c_str(), "r+");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(c.bytes.data(), 1, c.bytes.size(), f), c.bytes.size());
      std::fclose(f);
      if (c.bytes.size() < original.size()) {
        ASSERT_EQ(truncate(source.c_str(), static_cast<off_t>(c.bytes.size())), 0);
      }
    }
    EXPECT_EQ(write_data_file(target.c_str(), DataTarget::data_file, from), DATA_FAILED);
    EXPECT_TRUE(data_source_read_failed(from));
    close_data_source(from);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"IN.DAT"}));
  }
}

}  // namespace
