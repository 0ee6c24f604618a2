// kanatune convert of a data file into a disk image, a whole process, for
// data files of about 1 KB, 1 MiB and 16 MiB, each beside mcopy -o of the
// same file into the same image and a sync of the image: the journal keeps
// what undoes the write, not the file a second time. Beside them too the
// same convert to a data file on the host, the same reading and checking
// of the file with no image.
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <vector>

#include "testing/bench.h"
#include "testing/disk_images.h"
#include "testing/files.h"
#include "testing/note_file.h"
#include "testing/temp_dir.h"

namespace {

// A hard disk of 64 MiB: one FAT16 partition from cylinder 1 on.
constexpr Geometry kDisk{512, 17, 8, 964};

struct Size {
  const char* what;
  size_t note_bytes;
};

}  // namespace

int main() {
  const int runs = bench::run_count(7);
  bench::pin_to_cores(2);
  TestTempDir dir;
  if (dir.path().empty()) bench::fail("no temporary directory");
  if (run_tool("mcopy -V") != 0) bench::fail("no mtools");
  const std::string image = dir / "DISK.HDI";
  write_file(image, make_disk(DiskFormat::hdi, kDisk, {TablePartition{0xA0, 0xA1, 1, 963, "MS-DOS 5.00"}}));
  const uint64_t volume = cylinder_offset(DiskFormat::hdi, kDisk, 1);
  const uint32_t sectors = 963 * kDisk.heads * kDisk.sectors * kDisk.sector_size / 1024;
  mformat(image, volume, FatFormat{1024, sectors, kDisk.sectors, kDisk.heads, kDisk.heads * kDisk.sectors});
  const std::string program = KANATUNE_BINARY;
  const std::string mtools_image = mtools_volume(image, volume);

  auto* shared = static_cast<NoteFile*>(
      mmap(nullptr, sizeof(NoteFile), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (shared == MAP_FAILED) bench::fail("mmap");
  const Size sizes[] = {{"1 KB", 0}, {"1 MiB", size_t{1} << 20}, {"16 MiB", size_t{16} << 20}};
  struct Result {
    size_t bytes;
    bench::Spread kanatune, mcopy, host;
  };
  std::vector<Result> results;
  for (const Size& size : sizes) {
    const std::string source = dir / ("D" + std::to_string(results.size()) + ".DAT");
    const std::string ours = "B" + std::to_string(results.size()) + ".DAT";
    const std::string theirs = "M" + std::to_string(results.size()) + ".DAT";
    // Made in a child, so that this process stays small.
    bench::run_in_child([&] { return make_text_note_file(source, size.note_bytes, shared) ? 0.0 : -1.0; });
    const size_t bytes = shared->file_bytes;
    const auto convert = [&] {
      return bench::run_command({program, "convert", "--force", source, image + "::A:\\" + ours});
    };
    const auto mcopy = [&] {
      return bench::run_commands({{"env", "MTOOLS_SKIP_CHECK=1", "mcopy", "-o", "-i", mtools_image, source,
                                   "::/" + theirs},
                                  {"sync", image}});
    };
    const std::string host_copy = dir / ("H" + std::to_string(results.size()) + ".DAT");
    const auto host = [&] { return bench::run_command({program, "convert", "--force", source, host_copy}); };
    read_file(source);  // in the page cache for all
    const auto s = bench::interleave(runs, {convert, mcopy, host});
    std::string back;
    if (run_tool("mtype -i " + shell_quote(mtools_image) + " ::/" + ours, &back, false) != 0 ||
        back != read_file(source)) {
      bench::fail("the data file in the image is not the one written");
    }
    results.push_back({bytes, s[0], s[1], s[2]});
  }

  char title[200];
  std::snprintf(title, sizeof title,
                "data file into an image: kanatune convert F DISK.HDI::A:\\B.DAT into a 64 MiB FAT16 HDI, %d runs",
                runs);
  bench::print_title(title);
  for (size_t i = 0; i < results.size(); ++i) {
    char what[120];
    std::snprintf(what, sizeof what, "kanatune convert, %s (%zu bytes)", sizes[i].what, results[i].bytes);
    bench::print_figure(what, results[i].kanatune);
    bench::print_floor("mcopy -o F ::/M.DAT && sync DISK.HDI", results[i].mcopy, results[i].kanatune);
    bench::print_floor("kanatune convert F H.DAT (on the host)", results[i].host, results[i].kanatune);
  }
  for (size_t i = 0; i < results.size(); ++i) {
    bench::print_goal(std::string("convert into the image / mcopy -o + sync, ") + sizes[i].what,
                      bench::ratio(results[i].kanatune, results[i].mcopy), 2.0);
  }
  return 0;
}
