#include <gtest/gtest.h>

#include <string>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "datafile/data_writer.h"
#include "testing/data_files.h"
#include "testing/files.h"
#include "testing/note_file.h"

namespace {

using data_test::DataFixture;

class DataRoundTrip : public DataFixture {};

// A note of 64 MiB passes through every size of read the text stream makes
// and across many thousand buffer ends; it reads back, and the file writes
// back, byte for byte.
TEST_F(DataRoundTrip, ANoteOf64MiB) {
  const std::string source = dir / "BIG.DAT";
  const std::string target = dir / "OUT.DAT";
  NoteFile file;
  ASSERT_TRUE(make_note_file(source, size_t{64} << 20, &file));
  EXPECT_GT(file.note_lines, 1000000u);

  reset_defaults();
  ASSERT_EQ(read_data_file(source.c_str()), DATA_OK);
  ASSERT_EQ(custom_data.note.length, file.note_bytes);
  EXPECT_EQ(note_hash(custom_data.note.text, custom_data.note.length), file.note_hash);
  ASSERT_EQ(write_data_file(target.c_str()), DATA_OK);
  EXPECT_TRUE(read_file(source) == read_file(target));
}

}  // namespace
