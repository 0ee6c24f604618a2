// The file system under the web build holds what a write by renaming over
// the old file leaves: one file of the name, the new one, however often.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <set>
#include <string>

#include "testing/temp_dir.h"

namespace {

TEST(RenameOverAFile, LeavesTheNewFileAloneUnderItsName) {
  TestTempDir dir;
  dir.write("A.DAT", "old");
  dir.write("NEW", "new");
  ASSERT_EQ(rename((dir / "NEW").c_str(), (dir / "A.DAT").c_str()), 0);
  EXPECT_EQ(dir.read("A.DAT"), "new");
  // Removed and made again, the name is the one file the directory lists.
  ASSERT_EQ(unlink((dir / "A.DAT").c_str()), 0);
  EXPECT_EQ(access((dir / "A.DAT").c_str(), F_OK), -1);
  dir.write("A.DAT", "again");
  EXPECT_EQ(dir.names(), std::set<std::string>{"A.DAT"});
  EXPECT_EQ(dir.read("A.DAT"), "again");
}

}  // namespace
