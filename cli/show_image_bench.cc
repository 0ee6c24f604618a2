// kanatune show of a disk image as a user runs it, a whole process, on an
// HDI of 500 MiB: with 500 and 2 000 files in folders of 100, and with
// 8 000 files in one folder, 3 000 other files beside the image each time,
// next to mdir -/ of the same volume and the first 4 KiB of the same files
// read on the host. The cost per file must stay flat, also where one
// folder holds them all.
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

constexpr uint32_t kCylinders = 7531;  // 500 MiB of 8 heads by 17 sectors of 512 bytes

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
  int files;
  bench::Spread show, mdir, heads;
};

// files in folders of per_folder files each, copied by mcopy into a fresh
// image beside the driver.
Listed measure(const TestTempDir& dir, int files, int per_folder, int runs) {
  const std::string name = std::to_string(files) + "x" + std::to_string(per_folder);
  const std::string folder = dir / ("host" + name);
  const std::string image = dir / ("DISK" + name + ".HDI");
  std::vector<std::string> paths;
  const std::string data = data_test::example_file();
  for (int i = 0; i < files; ++i) {
    const std::string sub = folder + "/D" + std::to_string(i / per_folder);
    if (i % per_folder == 0 && run_tool("mkdir -p " + shell_quote(sub)) != 0) bench::fail("mkdir");
    const std::string path = sub + "/F" + std::to_string(i) + (i % 10 == 0 ? ".DAT" : ".TXT");
    write_file(path, i % 10 == 0 ? data : "text of a file\r\n");
    paths.push_back(path);
  }
  const TestHdi hdi = make_large_test_hdi(image, kCylinders);
  const std::string volume = mtools_volume(image, hdi.volume_offset);
  mmd(image, hdi.volume_offset, "/DOS");
  write_file(dir / "NECAIK1.DRV", synthetic_driver(3));
  mcopy(image, hdi.volume_offset, dir / "NECAIK1.DRV", "/DOS/NECAIK1.DRV");
  if (run_tool("mcopy -s -i " + shell_quote(volume) + " " + shell_quote(folder) + "/D* ::/") != 0) {
    bench::fail("mcopy");
  }
  const std::string program = KANATUNE_BINARY;
  const auto show = [&] { return bench::run_command({program, "show", image}); };
  const auto mdir = [&] {
    return bench::run_command({"env", "MTOOLS_SKIP_CHECK=1", "mdir", "-/", "-i", volume, "::"});
  };
  const auto heads = [&] { return read_heads(paths); };
  const auto s = bench::interleave(runs, {show, mdir, heads});
  // Every data file is listed, each a line of its own.
  bench::run_measured({program, "show", image}, dir / "SHOWN.TXT");
  const std::string shown = read_file(dir / "SHOWN.TXT");
  size_t listed = 0;
  for (size_t at = shown.find(".DAT  "); at != std::string::npos; at = shown.find(".DAT  ", at + 1)) ++listed;
  if (listed != static_cast<size_t>((files + 9) / 10)) bench::fail("show listed " + std::to_string(listed) + " data files");
  unlink(image.c_str());
  return {files, s[0], s[1], s[2]};
}

bench::Spread floor_of(const Listed& l) {
  bench::Spread s;
  s.median = l.mdir.median + l.heads.median;
  s.min = l.mdir.min + l.heads.min;
  s.max = l.mdir.max + l.heads.max;
  return s;
}

void print_case(const Listed& l, const char* how) {
  char text[160];
  std::snprintf(text, sizeof text, "kanatune show DISK.HDI, %d files %s", l.files, how);
  bench::print_figure(text, l.show);
  bench::print_floor("mdir -/ of its volume", l.mdir, l.show);
  std::snprintf(text, sizeof text, "the %d files' first 4 KiB on the host", l.files);
  bench::print_floor(text, l.heads, l.show);
}

double per_file(const Listed& l) { return l.show.median / l.files; }

}  // namespace

int main() {
  const int runs = bench::run_count(7);
  bench::pin_to_cores(2);
  TestTempDir dir;
  if (dir.path().empty()) bench::fail("no temporary directory");
  if (run_tool("mdir -V") != 0) bench::fail("no mtools");
  for (int i = 0; i < 3000; ++i) write_file(dir / ("OTHER" + std::to_string(i)), "x");
  const Listed few = measure(dir, 500, 100, runs);
  const Listed many = measure(dir, 2000, 100, runs);
  const Listed one_folder = measure(dir, 8000, 8000, runs);

  char title[200];
  std::snprintf(title, sizeof title,
                "show IMAGE: kanatune show of a 500 MiB HDI with 500 to 8000 files, 3000 files beside it, %d runs",
                runs);
  bench::print_title(title);
  print_case(few, "in folders of 100");
  print_case(many, "in folders of 100");
  print_case(one_folder, "in one folder");
  bench::print_goal("show, 500 files / (mdir -/ + the reads)", bench::ratio(few.show, floor_of(few)), 2.0);
  bench::print_goal("show, 2000 files / (mdir -/ + the reads)", bench::ratio(many.show, floor_of(many)), 2.0);
  bench::print_goal("show, 8000 in one folder / (mdir -/ + the reads)",
                    bench::ratio(one_folder.show, floor_of(one_folder)), 2.0);
  bench::print_goal("show's cost per file, 2000 / 500 files", per_file(many) / per_file(few), 1.25);
  bench::print_goal("show's cost per file, 8000 in one folder / 500", per_file(one_folder) / per_file(few), 1.25);
  return 0;
}
