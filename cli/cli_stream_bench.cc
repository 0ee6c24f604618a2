// check and convert of a data file that comes through a pipe, whole
// processes as a shell runs them, each beside the plain tools that move the
// same bytes through a pipe in the same run: check - beside cat | wc -l,
// convert - beside cat into a file and sync of it. The note is 256 MiB, more
// than a stream is ever held of: peak memory is the command's own.
#include <stdlib.h>
#include <sys/mman.h>

#include <cstdio>
#include <string>

#include "testing/bench.h"
#include "testing/files.h"
#include "testing/note_file.h"
#include "testing/temp_dir.h"

namespace {

constexpr size_t kNoteBytes = size_t{256} << 20;

// What sh -c makes of a script, the file names given as $1 and $2.
std::vector<std::string> shell(const std::string& script, const std::string& one, const std::string& two = {}) {
  return {"sh", "-c", script, "sh", one, two};
}

}  // namespace

int main() {
  const int runs = bench::run_count(5);
  setenv("LC_ALL", "C.UTF-8", 1);
  TestTempDir dir;
  if (dir.path().empty()) bench::fail("no temporary directory");
  const std::string source = dir / "BENCH.DAT";
  const std::string target = dir / "OUT.DAT";
  const std::string copy = dir / "COPY.DAT";
  // Made in a child, so that this process stays small.
  auto* shared = static_cast<NoteFile*>(
      mmap(nullptr, sizeof(NoteFile), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (shared == MAP_FAILED) bench::fail("mmap");
  bench::run_in_child([&] { return make_text_note_file(source, kNoteBytes, shared) ? 0.0 : -1.0; });
  const NoteFile file = *shared;
  const std::string program = KANATUNE_BINARY;
  setenv("KANATUNE", program.c_str(), 1);

  long check_kib = 0, convert_kib = 0;
  const auto peak = [](long& kib, const bench::CommandRun& run) {
    if (run.peak_kib > kib) kib = run.peak_kib;
    return run.seconds;
  };
  const auto check = [&] {
    return peak(check_kib, bench::run_measured(shell("cat \"$1\" | \"$KANATUNE\" check -", source)));
  };
  const auto wc = [&] { return bench::run_command(shell("cat \"$1\" | wc -l", source)); };
  const auto convert = [&] {
    return peak(convert_kib,
                bench::run_measured(shell("cat \"$1\" | \"$KANATUNE\" convert --force - \"$2\"", source, target)));
  };
  const auto cat_sync = [&] { return bench::run_command(shell("cat \"$1\" > \"$2\" && sync \"$2\"", source, copy)); };

  bench::run_command({"cat", source});  // the file in the page cache for everyone
  bench::run_command({"cp", source, target});
  const auto s = bench::interleave(runs, {check, wc, convert, cat_sync});
  if (read_file(source) != read_file(target)) bench::fail("convert - changed the data file");

  char title[200];
  std::snprintf(title, sizeof title, "pipes: kanatune check -, convert - of a %.1f MiB data file, %d runs",
                bench::mib(static_cast<double>(file.file_bytes)), runs);
  bench::print_title(title);
  bench::print_figure("cat F | kanatune check -", s[0]);
  bench::print_floor("cat F | wc -l", s[1], s[0]);
  bench::print_figure("cat F | kanatune convert --force - G.DAT", s[2]);
  bench::print_floor("cat F > G && sync G", s[3], s[2]);
  char text[160];
  std::snprintf(text, sizeof text, "peak memory of check -: %.1f MiB; of convert -: %.1f MiB", check_kib / 1024.0,
                convert_kib / 1024.0);
  bench::print_note(text);
  bench::print_goal("check - / cat | wc -l", bench::ratio(s[0], s[1]), 1.5);
  bench::print_goal("convert - / cat > F; sync", bench::ratio(s[2], s[3]), 2.0);
  bench::print_goal("peak memory of either, MiB", static_cast<double>(check_kib > convert_kib ? check_kib : convert_kib) / 1024.0, 256.0);
  return 0;
}
