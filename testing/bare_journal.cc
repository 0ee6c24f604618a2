#include "testing/bare_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include "sysfile/driver_writer.h"
#include "testing/bench.h"

std::vector<PatchRange> patched_ranges(const DriverVersion& v, uint64_t driver_at) {
  std::vector<PatchRange> ranges = {{v.label_block_at, LABEL_BLOCK_SIZE},
                                    {v.slot_table_at, SLOT_TABLE_SIZE},
                                    {v.assign_tables_at, ASSIGN_TABLES_SIZE},
                                    {v.hook_at, HOOK_SITE_SIZE}};
  for (int i = 0; i < COLOR_COUNT; ++i) ranges.push_back({v.color_at[i], 1});
  for (int j = 0; j < DRIVER_MODE_BYTES; ++j) ranges.push_back({v.mode_at[j], 1});
  for (uint16_t offset : SMALL_KANA_TABLE_OFFSETS) ranges.push_back({uint64_t{v.small_kana_table_at} + offset, 1});
  for (uint16_t offset : SMALL_KANA_CODE_OFFSETS) ranges.push_back({uint64_t{v.small_kana_code_at} + offset, 1});
  ranges.push_back({v.small_kana_at, 1});
  for (PatchRange& r : ranges) r.at += driver_at;
  return ranges;
}

namespace {

bool fsync_directory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

}  // namespace

double bare_journal_patch(const std::string& dir, const std::string& file, const std::vector<PatchRange>& ranges) {
  const double start = bench::now_seconds();
  const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) bench::fail("cannot open " + file);
  std::string journal;
  std::vector<std::string> old;
  for (const PatchRange& r : ranges) {
    std::string bytes(r.size, '\0');
    if (pread(fd, bytes.data(), r.size, static_cast<off_t>(r.at)) != static_cast<ssize_t>(r.size)) {
      bench::fail("pread");
    }
    const uint64_t head[2] = {r.at, r.size};
    journal.append(reinterpret_cast<const char*>(head), sizeof head);
    journal += bytes;
    old.push_back(std::move(bytes));
  }
  const std::string journal_path = file + ".journal";
  const int j = open(journal_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (j < 0 || write(j, journal.data(), journal.size()) != static_cast<ssize_t>(journal.size()) ||
      fsync(j) != 0 || close(j) != 0 || !fsync_directory(dir)) {
    bench::fail("cannot write the journal");
  }
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (pwrite(fd, old[i].data(), ranges[i].size, static_cast<off_t>(ranges[i].at)) !=
        static_cast<ssize_t>(ranges[i].size)) {
      bench::fail("pwrite");
    }
  }
  if (fsync(fd) != 0 || close(fd) != 0 || unlink(journal_path.c_str()) != 0 || !fsync_directory(dir)) {
    bench::fail("cannot finish the patch");
  }
  return bench::now_seconds() - start;
}
