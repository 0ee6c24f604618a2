// The commands as a user runs them, whole processes on a data file with a
// note of 64 MiB, each beside plain tools doing the same kind of work in the
// same run: show and show --json beside iconv (and cat), check beside
// wc -l, convert to a data file beside cp and sync of the copy. Peak memory is the process's
// own, beside the file's size; for check also beside a note of an eighth
// of the size, since it keeps nothing of the note.
#include <stdlib.h>
#include <sys/mman.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/bench.h"
#include "testing/files.h"
#include "testing/note_file.h"
#include "testing/temp_dir.h"

namespace {

constexpr size_t kNoteBytes = size_t{64} << 20;

void print_memory(const char* what, long peak_kib, size_t file_bytes) {
  char text[160];
  std::snprintf(text, sizeof text, "peak memory of %s: %.1f MiB = %.2f x the file", what, peak_kib / 1024.0,
                peak_kib * 1024.0 / static_cast<double>(file_bytes));
  bench::print_note(text);
}

}  // namespace

int main() {
  const int runs = bench::run_count(7);
  bench::pin_to_cores(2);
  // What the user's terminal would take: UTF-8.
  setenv("LC_ALL", "C.UTF-8", 1);
  TestTempDir dir;
  if (dir.path().empty()) bench::fail("no temporary directory");
  const std::string source = dir / "BENCH.DAT";
  const std::string small = dir / "SMALL.DAT";
  const std::string target = dir / "OUT.DAT";
  const std::string copy = dir / "COPY.DAT";
  // Made in a child, so that this process stays small: a command started
  // from it counts this process's peak memory as its own until it execs.
  auto* shared = static_cast<NoteFile*>(
      mmap(nullptr, sizeof(NoteFile), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (shared == MAP_FAILED) bench::fail("mmap");
  const auto make = [&](const std::string& path, size_t bytes) {
    bench::run_in_child([&] { return make_text_note_file(path, bytes, shared) ? 0.0 : -1.0; });
    return *shared;
  };
  make(small, kNoteBytes / 8);
  const NoteFile file = make(source, kNoteBytes);
  const std::string program = KANATUNE_BINARY;

  long show_kib = 0, json_kib = 0, check_kib = 0, small_check_kib = 0, iconv_kib = 0;
  const auto peak = [](long& kib, const bench::CommandRun& run) {
    if (run.peak_kib > kib) kib = run.peak_kib;
    return run.seconds;
  };
  const auto show = [&] { return peak(show_kib, bench::run_measured({program, "show", source})); };
  const auto json = [&] { return peak(json_kib, bench::run_measured({program, "show", "--json", source})); };
  const auto iconv = [&] {
    return peak(iconv_kib, bench::run_measured({"iconv", "-f", "CP932", "-t", "UTF-8", source}));
  };
  const auto cat = [&] { return bench::run_command({"cat", source}); };
  const auto check = [&] { return peak(check_kib, bench::run_measured({program, "check", source})); };
  const auto small_check = [&] {
    return peak(small_check_kib, bench::run_measured({program, "check", small}));
  };
  const auto wc = [&] { return bench::run_command({"wc", "-l", source}); };
  const auto convert = [&] { return bench::run_command({program, "convert", "--force", source, target}); };
  const auto cp_sync = [&] { return bench::run_commands({{"cp", source, copy}, {"sync", copy}}); };

  cat();  // the file in the page cache for everyone
  bench::run_command({"cp", source, target});
  const auto s = bench::interleave(runs, {show, iconv, cat, check, small_check, wc, convert, cp_sync, json});
  // A data file converted to a data file is the same file again.
  if (read_file(source) != read_file(target)) bench::fail("convert changed the data file");

  char title[200];
  std::snprintf(title, sizeof title,
                "commands: kanatune show, check, convert of a %.1f MiB data file, note of %zu lines, %d runs",
                bench::mib(static_cast<double>(file.file_bytes)), file.note_lines, runs);
  bench::print_title(title);
  bench::print_figure("kanatune show F", s[0]);
  bench::print_floor("iconv -f CP932 -t UTF-8 F", s[1], s[0]);
  bench::print_floor("cat F", s[2], s[0]);
  print_memory("show", show_kib, file.file_bytes);
  print_memory("iconv", iconv_kib, file.file_bytes);
  bench::print_figure("kanatune show --json F", s[8]);
  bench::print_floor("iconv -f CP932 -t UTF-8 F", s[1], s[8]);
  print_memory("show --json", json_kib, file.file_bytes);
  bench::print_figure("kanatune check F", s[3]);
  bench::print_floor("wc -l F", s[5], s[3]);
  char text[200];
  std::snprintf(text, sizeof text,
                "peak memory of check: %.1f MiB; with a note of an eighth: %.1f MiB (%.2f x)",
                check_kib / 1024.0, small_check_kib / 1024.0,
                static_cast<double>(check_kib) / static_cast<double>(small_check_kib));
  bench::print_note(text);
  bench::print_figure("kanatune convert --force F G.DAT", s[6]);
  bench::print_floor("cp F G && sync G", s[7], s[6]);
  const double file_kib = static_cast<double>(file.file_bytes) / 1024.0;
  bench::print_goal("show / iconv", bench::ratio(s[0], s[1]), 1.0);
  bench::print_goal("show's peak memory / the file", static_cast<double>(show_kib) / file_kib, 1.2);
  bench::print_goal("show --json / iconv", bench::ratio(s[8], s[1]), 1.5);
  bench::print_goal("show --json's peak memory / the file", static_cast<double>(json_kib) / file_kib, 1.2);
  bench::print_goal("check / wc -l", bench::ratio(s[3], s[5]), 1.5);
  bench::print_goal("check's memory, 64 MiB / 8 MiB note",
                    static_cast<double>(check_kib) / static_cast<double>(small_check_kib), 1.1);
  bench::print_goal("convert / cp + sync", bench::ratio(s[6], s[7]), 1.5);
  return 0;
}
