// kanatune show of a disk image as a user runs it, a whole process, with
// 500 and then 2 000 files in one folder of the image and 3 000 other files
// beside it, next to mdir -/ of the same volume and the first 4 KiB of the
// same files read on the host: the cost per file must stay flat.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/bench.h"
#include "testing/data_files.h"
#include "testing/disk_images.h"
#include "testing/files.h"
#include "testing/synthetic_driver.h"
#include "testing/temp_dir.h"

namespace {

// Each file's first 4 KiB, read as show reads the files of an image.
double read_heads(const std::vector<std::string>& paths) {
  const double start = bench::now_seconds();
  char head[4096];
  for (const std::string& path : paths) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || read(fd, head, sizeof head) < 0) bench::fail("cannot read " + path);
    close(fd);
  }
  return bench::now_seconds() - start;
}

struct Listed {
  bench::Spread show, mdir, heads;
};

Listed measure(const TestTempDir& dir, int files, int runs) {
  const std::string folder = dir / ("host" + std::to_string(files));
  const std::string image = dir / ("DISK" + std::to_string(files) + ".HDI");
  if (run_tool("mkdir -p " + shell_quote(folder + "/D")) != 0) bench::fail("mkdir");
  std::vector<std::string> paths;
  const std::string data = data_test::example_file();
  for (int i = 0; i < files; ++i) {
    const std::string path = folder + "/D/F" + std::to_string(i) + (i % 10 == 0 ? ".DAT" : ".TXT");
    write_file(path, i % 10 == 0 ? data : "text of a file\r\n");
    paths.push_back(path);
  }
  const TestHdi hdi = make_test_hdi(image, {{"/DOS/NECAIK1.DRV", synthetic_driver(3)}});
  const std::string volume = mtools_volume(image, hdi.volume_offset);
  if (run_tool("mcopy -s -i " + shell_quote(volume) + " " + shell_quote(folder + "/D") + " ::/") != 0) {
    bench::fail("mcopy");
  }
  const std::string program = KANATUNE_BINARY;
  const auto show = [&] { return bench::run_command({program, "show", image}); };
  const auto mdir = [&] {
    return bench::run_command({"env", "MTOOLS_SKIP_CHECK=1", "mdir", "-/", "-i", volume, "::"});
  };
  const auto heads = [&] { return read_heads(paths); };
  const auto s = bench::interleave(runs, {show, mdir, heads});
  return {s[0], s[1], s[2]};
}

}  // namespace

int main() {
  const int runs = bench::run_count(7);
  bench::pin_to_cores(2);
  TestTempDir dir;
  if (dir.path().empty()) bench::fail("no temporary directory");
  if (run_tool("mdir -V") != 0) bench::fail("no mtools");
  for (int i = 0; i < 3000; ++i) write_file(dir / ("OTHER" + std::to_string(i)), "x");
  const Listed few = measure(dir, 500, runs);
  const Listed many = measure(dir, 2000, runs);

  char title[200];
  std::snprintf(
      title, sizeof title,
      "show IMAGE: kanatune show of an HDI with 500 and 2000 files in one folder, 3000 files beside it, %d runs",
      runs);
  bench::print_title(title);
  bench::print_figure("kanatune show DISK.HDI, 500 files", few.show);
  bench::print_floor("mdir -/ of its volume", few.mdir, few.show);
  bench::print_floor("the 500 files' first 4 KiB on the host", few.heads, few.show);
  bench::print_figure("kanatune show DISK.HDI, 2000 files", many.show);
  bench::print_floor("mdir -/ of its volume", many.mdir, many.show);
  bench::print_floor("the 2000 files' first 4 KiB on the host", many.heads, many.show);
  const auto floor_of = [](const Listed& l) {
    bench::Spread s;
    s.median = l.mdir.median + l.heads.median;
    s.min = l.mdir.min + l.heads.min;
    s.max = l.mdir.max + l.heads.max;
    return s;
  };
  bench::print_goal("show, 2000 files / (mdir -/ + the reads)", bench::ratio(many.show, floor_of(many)), 2.0);
  bench::print_goal("show, 500 files / (mdir -/ + the reads)", bench::ratio(few.show, floor_of(few)), 2.0);
  bench::print_goal("show's cost per file, 2000 / 500 files",
                    (many.show.median / 2000) / (few.show.median / 500), 1.25);
  return 0;
}
