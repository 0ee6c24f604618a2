// kanatune diff as a user runs it, a whole process on two data files with
// notes of 64 MiB: the same note beside cmp of the two files, and notes that
// share no line beside GNU diff -u of them, with the peak memory of each.
#include <stdlib.h>
#include <sys/mman.h>

#include <cstdio>
#include <string>

#include "testing/bench.h"
#include "testing/note_file.h"
#include "testing/temp_dir.h"

namespace {

constexpr size_t kNoteBytes = size_t{64} << 20;

}  // namespace

int main() {
  const int runs = bench::run_count(5);
  bench::pin_to_cores(2);
  setenv("LC_ALL", "C.UTF-8", 1);
  TestTempDir dir;
  if (dir.path().empty()) bench::fail("no temporary directory");
  const std::string one = dir / "ONE.DAT";
  const std::string same = dir / "SAME.DAT";
  const std::string other = dir / "OTHER.DAT";
  // Made in a child, so that this process stays small.
  auto* shared = static_cast<NoteFile*>(
      mmap(nullptr, sizeof(NoteFile), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (shared == MAP_FAILED) bench::fail("mmap");
  const auto make = [&](const std::string& path, const char* prefix) {
    bench::run_in_child([&] { return make_text_note_file(path, kNoteBytes, shared, prefix) ? 0.0 : -1.0; });
    return *shared;
  };
  const NoteFile file = make(one, "");
  make(same, "");
  make(other, "Q");
  const std::string program = KANATUNE_BINARY;

  long equal_kib = 0, differ_kib = 0, gnu_kib = 0;
  const auto peak = [](long& kib, const bench::CommandRun& run) {
    if (run.peak_kib > kib) kib = run.peak_kib;
    return run.seconds;
  };
  const auto equal = [&] { return peak(equal_kib, bench::run_measured({program, "diff", one, same})); };
  const auto cmp = [&] { return bench::run_command({"cmp", one, same}); };
  const auto differ = [&] {
    return peak(differ_kib, bench::run_measured({program, "diff", one, other}, {}, 1));
  };
  const auto gnu = [&] { return peak(gnu_kib, bench::run_measured({"diff", "-u", one, other}, {}, 1)); };
  bench::run_command({"cat", one, same, other});  // the files in the page cache for everyone
  const auto s = bench::interleave(runs, {equal, cmp, differ, gnu});

  char title[200];
  std::snprintf(title, sizeof title,
                "diff: kanatune diff of two %.1f MiB data files, notes of %zu lines, %d runs",
                bench::mib(static_cast<double>(file.file_bytes)), file.note_lines, runs);
  bench::print_title(title);
  bench::print_figure("kanatune diff F G, the same note", s[0]);
  bench::print_floor("cmp F G", s[1], s[0]);
  bench::print_figure("kanatune diff F H, no line shared", s[2]);
  bench::print_floor("diff -u F H", s[3], s[2]);
  char text[200];
  const double two_files_kib = 2.0 * static_cast<double>(file.file_bytes) / 1024.0;
  std::snprintf(text, sizeof text,
                "peak memory: same notes %.1f MiB, no line shared %.1f MiB, diff -u %.1f MiB",
                equal_kib / 1024.0, differ_kib / 1024.0, gnu_kib / 1024.0);
  bench::print_note(text);
  bench::print_goal("diff of the same notes / cmp", bench::ratio(s[0], s[1]), 2.0);
  bench::print_goal("diff of notes sharing no line / diff -u", bench::ratio(s[2], s[3]), 2.0);
  bench::print_goal("its peak memory / (2 x diff -u's + the two files)",
                    static_cast<double>(differ_kib) / (2.0 * static_cast<double>(gnu_kib) + two_files_kib),
                    1.0);
  return 0;
}
