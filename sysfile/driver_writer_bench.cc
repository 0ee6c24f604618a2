// The menu's driver write (identify_driver, then store_driver_data) into a
// synthetic driver of each build, beside the least a write that survives a
// crash part way can do: a rollback journal done with bare system calls in
// this process, as the program's write runs here too. The journal holds the
// old bytes of every block the patch changes; it is written and flushed
// with its directory, the blocks are written and flushed, the journal is
// removed and the directory flushed. Beside them cp of the whole driver and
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
#include "testing/bench.h"
#include "testing/synthetic_driver.h"
#include "testing/temp_dir.h"

namespace {

struct Range {
  uint32_t at;
  size_t size;
};

// The blocks a patch of the build writes: every table, the hook site and
// each byte of the colours, the modes and the small kana.
std::vector<Range> patched_ranges(const DriverVersion& v) {
  std::vector<Range> ranges = {{v.label_block_at, LABEL_BLOCK_SIZE},
                               {v.slot_table_at, SLOT_TABLE_SIZE},
                               {v.assign_tables_at, ASSIGN_TABLES_SIZE},
                               {v.hook_at, HOOK_SITE_SIZE}};
  for (int i = 0; i < COLOR_COUNT; ++i) ranges.push_back({v.color_at[i], 1});
  for (int j = 0; j < DRIVER_MODE_BYTES; ++j) ranges.push_back({v.mode_at[j], 1});
  for (uint16_t offset : SMALL_KANA_TABLE_OFFSETS)
    ranges.push_back({uint32_t{v.small_kana_table_at} + offset, 1});
  for (uint16_t offset : SMALL_KANA_CODE_OFFSETS)
    ranges.push_back({uint32_t{v.small_kana_code_at} + offset, 1});
  ranges.push_back({v.small_kana_at, 1});
  return ranges;
}

bool fsync_directory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

// The journal protocol, bare: the old bytes read, the journal written and
// flushed with its directory, the new bytes (the old ones again, which
// costs the device the same) written and flushed, the journal removed.
double journal_patch(const std::string& dir, const std::string& driver, const std::vector<Range>& ranges) {
  const double start = bench::now_seconds();
  const int fd = open(driver.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) bench::fail("cannot open " + driver);
  std::string journal;
  std::vector<std::string> old;
  for (const Range& r : ranges) {
    std::string bytes(r.size, '\0');
    if (pread(fd, bytes.data(), r.size, r.at) != static_cast<ssize_t>(r.size)) bench::fail("pread");
    const uint32_t head[2] = {r.at, static_cast<uint32_t>(r.size)};
    journal.append(reinterpret_cast<const char*>(head), sizeof head);
    journal += bytes;
    old.push_back(std::move(bytes));
  }
  const std::string journal_path = driver + ".journal";
  const int j = open(journal_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (j < 0 || write(j, journal.data(), journal.size()) != static_cast<ssize_t>(journal.size()) ||
      fsync(j) != 0 || close(j) != 0 || !fsync_directory(dir)) {
    bench::fail("cannot write the journal");
  }
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (pwrite(fd, old[i].data(), ranges[i].size, ranges[i].at) != static_cast<ssize_t>(ranges[i].size)) {
      bench::fail("pwrite");
    }
  }
  if (fsync(fd) != 0 || close(fd) != 0 || unlink(journal_path.c_str()) != 0 || !fsync_directory(dir)) {
    bench::fail("cannot finish the patch");
  }
  return bench::now_seconds() - start;
}

}  // namespace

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
    const std::vector<Range> ranges = patched_ranges(driver_versions[version]);
    const auto ours = [&] {
      const double start = bench::now_seconds();
      const int16_t found = identify_driver(driver.c_str());
      if (found != version || store_driver_data(driver.c_str(), found) != DRIVER_OK) {
        bench::fail("patching build " + std::to_string(version) + " failed");
      }
      return bench::now_seconds() - start;
    };
    const auto journal = [&] { return journal_patch(dir.path(), copy, ranges); };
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
