// kanatune set of the driver inside an HDI, as a user runs it, a whole
// process, beside a program of this benchmark's own started the same way
// that does the bare journal protocol on the same bytes of the same image
// (testing/bare_journal.h); then both again while other processes hold
// 16 000 descriptors, which a look through every process's descriptors
// for an emulator holding the image would have to pass.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sysfile/driver_versions.h"
#include "testing/bare_journal.h"
#include "testing/bench.h"
#include "testing/disk_images.h"
#include "testing/files.h"
#include "testing/synthetic_driver.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kDos50 = 3;
constexpr int kHeldDescriptors = 16000;
constexpr const char* kBare = "--bare-journal";

// Processes that each hold their share of the descriptors, of /dev/null,
// until they are ended.
std::vector<pid_t> start_holders(int descriptors) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) bench::fail("getrlimit");
  const rlim_t most = limit.rlim_max == RLIM_INFINITY ? 4096 : limit.rlim_max;
  const int each = static_cast<int>(most > 2064 ? 2000 : most - 64);
  if (each < 100) bench::fail("too few descriptors allowed");
  std::vector<pid_t> holders;
  for (int left = descriptors; left > 0; left -= each) {
    int ready[2];
    if (pipe(ready) != 0) bench::fail("pipe");
    const pid_t pid = fork();
    if (pid < 0) bench::fail("fork");
    if (pid == 0) {
      close(ready[0]);
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
      for (int i = 0; i < (left < each ? left : each); ++i) {
        if (open("/dev/null", O_RDONLY) < 0) _exit(1);
      }
      if (write(ready[1], "r", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte;
    const bool up = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    holders.push_back(pid);
    if (!up) bench::fail("a holder of descriptors did not start");
  }
  return holders;
}

void end_holders(const std::vector<pid_t>& holders) {
  for (const pid_t pid : holders) kill(pid, SIGKILL);
  for (const pid_t pid : holders) waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // The floor, started as a program as kanatune is: DIR FILE DRIVER_AT.
  if (argc == 5 && std::string(argv[1]) == kBare) {
    bare_journal_patch(argv[2], argv[3], patched_ranges(driver_versions[kDos50], std::strtoull(argv[4], nullptr, 10)));
    return 0;
  }
  const int runs = bench::run_count(9);
  bench::pin_to_cores(2);
  TestTempDir dir;
  if (dir.path().empty()) bench::fail("no temporary directory");
  const std::string image = dir / "IMAGE.HDI";
  const std::string floor_image = dir / "FLOOR.HDI";
  const std::string driver = synthetic_driver(kDos50);
  // A CONFIG.SYS that loads it, as on a disk that boots with it.
  make_test_hdi(image, {{"/CONFIG.SYS", "DEVICE=\\NECAIK1.DRV\r\n"}, {"/NECAIK1.DRV", driver}});
  const std::string bytes = read_file(image);
  write_file(floor_image, bytes);
  // mcopy puts a new file of a fresh volume in one run of clusters.
  const size_t driver_at = bytes.find(driver);
  if (driver_at == std::string::npos) bench::fail("the driver is not in one piece in the image");
  char self[4096];
  const ssize_t self_length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (self_length <= 0) bench::fail("cannot find this benchmark's own program");
  self[self_length] = '\0';
  const std::string program = KANATUNE_BINARY;
  const std::string inside = image + "::A:\\NECAIK1.DRV";
  int turn = 0;
  // Each run with the other of two keys, so that every run changes bytes.
  const auto set = [&] {
    return bench::run_command({program, "set", inside, (turn++ % 2) ? "key.13=^E" : "key.13=^F"});
  };
  const auto bare = [&] {
    return bench::run_command({self, kBare, dir.path(), floor_image, std::to_string(driver_at)});
  };
  const auto alone = bench::interleave(runs, {set, bare});
  const std::vector<pid_t> holders = start_holders(kHeldDescriptors);
  const auto held = bench::interleave(runs, {set, bare});
  end_holders(holders);
  // The last run's key is in the image.
  bench::run_measured({program, "get", inside, "key.13"}, dir / "KEY.TXT");
  if (read_file(dir / "KEY.TXT") != ((turn - 1) % 2 ? "^E\n" : "^F\n")) bench::fail("set did not patch the driver");

  char title[200];
  std::snprintf(title, sizeof title,
                "driver patch inside an HDI: kanatune set IMAGE.HDI::A:\\NECAIK1.DRV, the driver of %s, %d runs",
                driver_versions[kDos50].display_name, runs);
  bench::print_title(title);
  bench::print_figure("kanatune set IMAGE.HDI::A:\\NECAIK1.DRV key.13=^E or ^F", alone[0]);
  bench::print_floor("the journal protocol, bare, as a program", alone[1], alone[0]);
  char held_text[120];
  std::snprintf(held_text, sizeof held_text, "the same, %d descriptors held by %zu other processes",
                kHeldDescriptors, holders.size());
  bench::print_figure(held_text, held[0]);
  bench::print_floor("the journal protocol, bare, as a program", held[1], held[0]);
  bench::print_goal("set / the journal protocol", bench::ratio(alone[0], alone[1]), 2.0);
  bench::print_goal("set / the journal protocol, descriptors held", bench::ratio(held[0], held[1]), 3.0);
  return 0;
}
