// The menu's driver write (identify_driver, then store_driver_data) into a
// synthetic driver of each build, beside cp of the same file followed by sync
// of the copy, and beside that copy made in this process, without the cost
// of starting two programs: all of them wait for the device.
#include <cstdio>
#include <string>

#include "custom/custom_data.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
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
    const auto ours = [&] {
      const double start = bench::now_seconds();
      const int16_t found = identify_driver(driver.c_str());
      if (found != version || store_driver_data(driver.c_str(), found) != DRIVER_OK) {
        bench::fail("patching build " + std::to_string(version) + " failed");
      }
      return bench::now_seconds() - start;
    };
    const auto cp_sync = [&] {
      return bench::run_command({"cp", driver, copy}) + bench::run_command({"sync", copy});
    };
    const auto copy_here = [&] { return bench::copy_and_sync(driver, copy); };
    const auto s = bench::interleave(runs, {ours, cp_sync, copy_here});
    char title[160];
    std::snprintf(title, sizeof title, "driver patch: build %d (%s), %zu bytes, %d runs", version,
                  driver_versions[version].display_name, image.size(), runs);
    bench::print_title(title);
    bench::print_figure("identify_driver + store_driver_data", s[0]);
    bench::print_floor("cp + sync of the copy", s[1], s[0]);
    bench::print_floor("the same copy in this process", s[2], s[0]);
  }
  return 0;
}
