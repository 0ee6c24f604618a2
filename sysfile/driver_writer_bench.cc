// The menu's driver write (identify_driver, then store_driver_data) into a
// synthetic driver of each build, beside the least a write that survives a
// crash part way can do: a rollback journal done with bare system calls in
// this process, as the program's write runs here too
// (testing/bare_journal.h). Beside them cp of the whole driver and
// sync of the copy, started as two programs: not the same work, shown for
// scale.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/bare_journal.h"
#include "testing/bench.h"
#include "testing/synthetic_driver.h"
#include "testing/temp_dir.h"

int main() {
  const int runs = bench::run_count(7);
  TestTempDir dir;
  if (dir.path().empty()) bench::fail("no temporary directory");
  const std::string driver = dir / "NECAIK1.DRV";
  const std::string copy = dir / "COPY.DRV";
  // A letter key brings the letter layout and the CTRL hook: the most work.
  reset_defaults();
  custom_data.keys[0] = static_cast<KeyCode>(MOD_CTRL | 40);

  for (int version = 0; version < DRIVER_VERSION_COUNT; ++version) {
    const std::string image = synthetic_driver(version);
    write_file(driver, image);
    write_file(copy, image);
    const std::vector<PatchRange> ranges = patched_ranges(driver_versions[version]);
    const auto ours = [&] {
      const double start = bench::now_seconds();
      const int16_t found = identify_driver(driver.c_str());
      if (found != version || store_driver_data(driver.c_str(), found) != DRIVER_OK) {
        bench::fail("patching build " + std::to_string(version) + " failed");
      }
      return bench::now_seconds() - start;
    };
    const auto journal = [&] { return bare_journal_patch(dir.path(), copy, ranges); };
    const auto cp_sync = [&] { return bench::run_commands({{"cp", driver, copy}, {"sync", copy}}); };
    const auto s = bench::interleave(runs, {ours, journal, cp_sync});
    char title[160];
    std::snprintf(title, sizeof title, "driver patch: build %d (%s), %zu bytes, %zu blocks, %d runs", version,
                  driver_versions[version].display_name, image.size(), ranges.size(), runs);
    bench::print_title(title);
    bench::print_figure("identify_driver + store_driver_data", s[0]);
    bench::print_floor("the journal protocol, bare", s[1], s[0]);
    bench::print_floor("cp + sync of the copy (for scale)", s[2], s[0]);
    bench::print_goal("patch / the journal protocol, bare", bench::ratio(s[0], s[1]), 1.5);
  }
  return 0;
}
