// What a kill leaves: a driver patch slowed down and its process killed
// with SIGKILL at moments all through it, each time followed by `kanatune
// show`, through the driver's one name or its other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "datafile/data_writer.h"
#include "dos/dos_error.h"
#include "dos/file_system.h"
#include "dos/journal.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/child_process.h"
#include "testing/crash_recorder.h"
#include "testing/data_files.h"
#include "testing/disk_images.h"
#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/program_state.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"
#include "testing/temp_dir.h"

namespace {

class CrashKill : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  void TearDown() override { install_file_system(nullptr); }
};

// The real thing: a patch slowed down, the process killed with SIGKILL at
// moments all through it, and then `kanatune show` of the driver: it
// finds the driver wholly old or wholly new and says so with success.
TEST_F(CrashKill, KilledMidPatchTheNextShowFindsTheDriverWhole) {
  TestTempDir dir;
  const std::string path = dir / "NECAIK1.DRV";
  const std::string old_image = synthetic_driver(4);
  custom_data.keys[22] = MOD_CTRL | 37;
  write_file(path, old_image);
  ASSERT_EQ(store_driver_data(path.c_str(), 4), DRIVER_OK);
  const std::string new_image = read_file(path);
  const auto slowed = [&] {
    FaultyFileSystem slow;
    slow.before_call = [](size_t, FileOp) { usleep(3000); };
    return store_driver_data(path.c_str(), 4) == DRIVER_OK;
  };
  // How long a whole slowed patch takes here; the kills spread over it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(slowed());
  const long whole_ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count());
  int old_seen = 0, new_seen = 0;
  for (long ms = 0; ms <= whole_ms + whole_ms / 4; ms += std::max(1L, whole_ms / 16)) {
    SCOPED_TRACE(testing::Message() << "killed after " << ms << " of " << whole_ms << " ms");
    write_file(path, old_image);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(slowed() ? 0 : 1);
    usleep(static_cast<useconds_t>(ms * 1000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const ProgramResult shown = run_kanatune({"show", "NECAIK1.DRV"}, dir.path());
    EXPECT_EQ(shown.status, 0) << shown.err;
    const std::string now = read_file(path);
    EXPECT_TRUE(now == old_image || now == new_image);
    old_seen += now == old_image;
    new_seen += now == new_image;
    EXPECT_EQ(dir.names(), std::set<std::string>{"NECAIK1.DRV"});
  }
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

// Killed part way through a patch by one of the driver's two names: a
// command by the other name finds the journal by the file's mark and rolls
// the patch back first; what it writes then stays, whatever name opens the
// file next.
TEST_F(CrashKill, KilledThroughOneHardLinkTheOtherNameRecoversFirst) {
  TestTempDir dir;
  dir.make_dir("A");
  dir.make_dir("B");
  const std::string a = dir / "A/NECAIK1.DRV";
  const std::string b = dir / "B/NECAIK1.DRV";
  const std::string old_image = synthetic_driver(4);
  write_file(a, old_image);
  ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
  {
    // Marks where the tests' files are kept?
    const int fd = open(a.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const bool marks = file_system().fsetxattr(fd, "user.kanatune.probe", "1", 1) == 0;
    file_system().fremovexattr(fd, "user.kanatune.probe");
    close(fd);
    if (!marks) GTEST_SKIP() << "no user extended attributes";
  }
  custom_data.keys[22] = MOD_CTRL | 37;
  const CustomData first = custom_data;
  write_file(dir / "OTHER.DRV", old_image);
  ASSERT_EQ(store_driver_data((dir / "OTHER.DRV").c_str(), 4), DRIVER_OK);
  const std::string first_image = read_file(dir / "OTHER.DRV");
  reset_defaults();
  custom_data.keys[23] = MOD_CTRL | 38;
  ASSERT_EQ(write_data_file((dir / "SECOND.DAT").c_str()), DATA_OK);
  write_file(dir / "OTHER.DRV", old_image);
  ASSERT_EQ(store_driver_data((dir / "OTHER.DRV").c_str(), 4), DRIVER_OK);
  const std::string second_image = read_file(dir / "OTHER.DRV");
  unlink((dir / "OTHER.DRV").c_str());
  custom_data = first;
  const auto slowed = [&] {
    FaultyFileSystem slow;
    slow.before_call = [](size_t, FileOp) { usleep(3000); };
    return store_driver_data(a.c_str(), 4) == DRIVER_OK;
  };
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(slowed());
  const long whole_ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  for (long ms = 0; ms <= whole_ms; ms += std::max(1L, whole_ms / 10)) {
    SCOPED_TRACE(testing::Message() << "killed after " << ms << " of " << whole_ms << " ms");
    write_file(a, old_image);  // the same inode, both names
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(slowed() ? 0 : 1);
    usleep(static_cast<useconds_t>(ms * 1000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const ProgramResult shown = run_kanatune({"show", "B/NECAIK1.DRV"}, dir.path());
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(read_file(b) == old_image || read_file(b) == first_image);
    const ProgramResult written = run_kanatune({"convert", "SECOND.DAT", "B/NECAIK1.DRV"}, dir.path());
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(run_kanatune({"show", "A/NECAIK1.DRV"}, dir.path()).status, 0);
    EXPECT_EQ(first_difference(read_file(a), second_image), -1) << "a write undone";
    EXPECT_EQ(dir.names("A"), std::set<std::string>{"NECAIK1.DRV"});
    EXPECT_EQ(dir.names("B"), std::set<std::string>{"NECAIK1.DRV"});
  }
}

}  // namespace
