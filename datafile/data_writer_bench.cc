// The menu's data-file write (probe_data_file, then write_data_file over the
// file that is there) of a note of 64 MiB, beside cp of the same file to the
// same directory followed by sync of the copy: both wait for the device.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "datafile/data_writer.h"
#include "testing/bench.h"
#include "testing/note_file.h"
#include "testing/temp_dir.h"

namespace {

constexpr size_t kNoteBytes = size_t{64} << 20;

bool same_bytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

}  // namespace

int main() {
  const int runs = bench::run_count(5);
  TestTempDir dir;
  if (dir.path().empty()) bench::fail("no temporary directory");
  const std::string source = dir / "BENCH.DAT";
  const std::string target = dir / "OUT.DAT";
  const std::string copy = dir / "COPY.DAT";
  NoteFile file;
  if (!make_note_file(source, kNoteBytes, &file)) bench::fail("cannot write " + source);
  bench::run_command({"cp", source, target});
  bench::run_command({"cp", source, copy});

  const auto ours = [&] {
    return bench::run_in_child([&] {
      reset_defaults();
      if (read_data_file(source.c_str()) != DATA_OK) return -1.0;
      const double start = bench::now_seconds();
      if (probe_data_file(target.c_str()) != PROBE_DATA_FILE) return -1.0;
      if (write_data_file(target.c_str()) != DATA_OK) return -1.0;
      return bench::now_seconds() - start;
    }).seconds;
  };
  const auto cp_sync = [&] {
    return bench::run_command({"cp", source, copy}) + bench::run_command({"sync", copy});
  };
  const auto s = bench::interleave(runs, {ours, cp_sync});
  // What was read is written back byte for byte.
  if (!same_bytes(source, target)) bench::fail("the file written differs from the file read");

  char title[160];
  std::snprintf(title, sizeof title, "data-file write: %.1f MiB file, note of %.1f MiB in %zu lines, %d runs",
                bench::mib(static_cast<double>(file.file_bytes)), bench::mib(static_cast<double>(file.note_bytes)),
                file.note_lines, runs);
  bench::print_title(title);
  bench::print_figure("probe_data_file + write_data_file", s[0]);
  bench::print_floor("cp + sync of the copy", s[1], s[0]);
  return 0;
}
