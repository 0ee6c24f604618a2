#include "datafile/data_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "files/dos_file.h"
#include "testing/data_files.h"
#include "testing/faulty_file_system.h"

namespace {

using data_test::DataFixture;

class DataProbe : public DataFixture {};

TEST_F(DataProbe, TheHeaderPrefixIsNameAndVersion) {
  char prefix[64];
  EXPECT_EQ(header_prefix(prefix, sizeof prefix), 12u);
  EXPECT_STREQ(prefix, "[KANATUNE 01");
}

TEST_F(DataProbe, RecognisesADataFileByItsFirstBytes) {
  struct Case {
    std::string bytes;
    int16_t result;
  } cases[] = {
      {"[KANATUNE 01.01]\r\n\r\n[NOTE]\r\n", PROBE_DATA_FILE},
      {"[KANATUNE 01.99]\r\n", PROBE_DATA_FILE},
      {"[KANATUNE 01.07]", PROBE_DATA_FILE},
      {"[KANATUNE 01", PROBE_DATA_FILE},
      {"[KANATUNE 012345" + std::string(100, 'x'), PROBE_DATA_FILE},
      {"[KANATUNE 0", PROBE_OTHER_FILE},
      {"[KANATUNE 02", PROBE_OTHER_FILE},
      {"[KANATUNE 02.01]\r\n", PROBE_OTHER_FILE},
      {"(KANATUNE 01.01)\r\n", PROBE_OTHER_FILE},
      {"[kanatune 01.01]\r\n", PROBE_OTHER_FILE},
      {" [KANATUNE 01.01]\r\n", PROBE_OTHER_FILE},
      {"\r\n[KANATUNE 01.01]\r\n", PROBE_OTHER_FILE},
      {"\xEF\xBB\xBF[KANATUNE 01.01]\r\n", PROBE_OTHER_FILE},
      {std::string("[KANATUNE\0 01", 12), PROBE_OTHER_FILE},
      {"", PROBE_OTHER_FILE},
      {"MZ\x90", PROBE_OTHER_FILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string path = (dir / "PROBE.DAT");
    write_file(path, c.bytes);
    EXPECT_EQ(probe_data_file(path.c_str()), c.result);
    EXPECT_EQ(read_file(path), c.bytes);  // looked at, not touched
  }
}

TEST_F(DataProbe, WhatCannotBeOpenedIsNoFile) {
  EXPECT_EQ(probe_data_file((dir / "MISSING.DAT").c_str()), PROBE_NO_FILE);
  EXPECT_EQ(probe_data_file(""), PROBE_NO_FILE);
  EXPECT_EQ(probe_data_file(dir.path().c_str()), PROBE_NO_FILE);
  EXPECT_EQ(probe_data_file((dir / "MISSING/A.DAT").c_str()), PROBE_NO_FILE);
}

// A data file that cannot be read is neither taken for a new path, which
// the write command would fill without asking, nor for another kind of file.
TEST_F(DataProbe, AReadFailureIsNeitherNoFileNorAnotherKind) {
  const std::string path = (dir / "A.DAT");
  write_file(path, "[KANATUNE 01.01]\r\n");
  FaultyFileSystem files;
  files.fail_next(FileOp::read);
  EXPECT_EQ(probe_data_file(path.c_str()), DATA_FAILED);
}

}  // namespace
