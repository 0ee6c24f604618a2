// The menu's data-file read (probe_data_file, then read_data_file) of a file
// whose note holds 64 MiB, beside wc -l and cat on the same file and beside
// reading it into new memory as large as the note, which no reader that
// keeps the note can go below.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "custom/custom_data.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "testing/bench.h"
#include "testing/note_file.h"
#include "testing/temp_dir.h"

namespace {

constexpr size_t kNoteBytes = size_t{64} << 20;

// The whole file read into a block of its size, in reads as large as cat's.
double read_into_new_memory(const std::string& path, size_t size) {
  const double start = bench::now_seconds();
  const int fd = open(path.c_str(), O_RDONLY);
  char* block = static_cast<char*>(std::malloc(size));
  if (fd < 0 || !block) return -1;
  size_t done = 0;
  ssize_t n;
  while (done < size && (n = read(fd, block + done, std::min<size_t>(size - done, 128 * 1024))) > 0) {
    done += static_cast<size_t>(n);
  }
  close(fd);
  const double seconds = bench::now_seconds() - start;
  const bool whole = done == size;
  std::free(block);
  return whole ? seconds : -1;
}

}  // namespace

int main() {
  const int runs = bench::run_count(7);
  TestTempDir dir;
  if (dir.path().empty()) bench::fail("no temporary directory");
  const std::string path = dir / "BENCH.DAT";
  NoteFile file;
  if (!make_note_file(path, kNoteBytes, &file)) bench::fail("cannot write " + path);

  long peak_kib = 0;
  const auto ours = [&] {
    const bench::ChildRun run = bench::run_in_child([&] {
      reset_defaults();
      const double start = bench::now_seconds();
      const bool read = probe_data_file(path.c_str()) == PROBE_DATA_FILE &&
                        read_data_file(path.c_str()) == DATA_OK;
      const double seconds = bench::now_seconds() - start;
      // The note must be the one written, byte for byte.
      const NoteText& note = custom_data.note;
      if (!read || note.length != file.note_bytes || note_hash(note.text, note.length) != file.note_hash) {
        return -1.0;
      }
      return seconds;
    });
    if (run.peak_kib > peak_kib) peak_kib = run.peak_kib;
    return run.seconds;
  };
  const auto wc = [&] { return bench::run_command({"wc", "-l", path}); };
  const auto cat = [&] { return bench::run_command({"cat", path}); };
  const auto new_memory = [&] {
    return bench::run_in_child([&] { return read_into_new_memory(path, file.file_bytes); }).seconds;
  };
  cat();  // the file in the page cache for everyone
  const auto s = bench::interleave(runs, {ours, wc, cat, new_memory});

  char title[160];
  std::snprintf(title, sizeof title, "data-file read: %.1f MiB file, note of %.1f MiB in %zu lines, %d runs",
                bench::mib(static_cast<double>(file.file_bytes)), bench::mib(static_cast<double>(file.note_bytes)),
                file.note_lines, runs);
  bench::print_title(title);
  bench::print_figure("probe_data_file + read_data_file", s[0]);
  bench::print_floor("wc -l", s[1], s[0]);
  bench::print_floor("cat >/dev/null", s[2], s[0]);
  bench::print_floor("read(2) into new memory", s[3], s[0]);
  char memory[160];
  std::snprintf(memory, sizeof memory, "peak memory of the reading process: %.1f MiB = %.2f x the note",
                peak_kib / 1024.0, peak_kib * 1024.0 / static_cast<double>(file.note_bytes));
  bench::print_note(memory);
  return 0;
}
