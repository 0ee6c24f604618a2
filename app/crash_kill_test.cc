// What a kill leaves: a driver patch slowed down and its process killed
// with SIGKILL at moments all through it, each time followed by `kanatune
// show`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "custom/custom_data.h"
#include "sysfile/driver_writer.h"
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

}  // namespace
