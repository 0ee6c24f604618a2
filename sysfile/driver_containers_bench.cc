// The driver patched inside each of the other emulators' containers,
// beside the same patch inside an HDI of the same disk: the container's
// map (sector tables, copies, a VHD's block table and bitmaps) read at
// each open should cost little beside the journal's flushes.
#include <cstdio>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/bench.h"
#include "testing/disk_containers.h"
#include "testing/disk_images.h"
#include "testing/synthetic_driver.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kDos50 = 3;

struct Case {
  const char* name;
  Container container;
  bool hard_disk;
  WrapOptions options;
};

// A flat disk with the driver in A:\DOS, and the HDI of the same disk.
struct Disk {
  std::string flat;
  Geometry geometry;
  std::string hdi;
};

Disk make_disk_with_driver(const TestTempDir& dir, bool hard_disk, const std::string& driver) {
  Disk d;
  const std::string path = dir / "FLAT.IMG";
  uint64_t offset = 0;
  if (hard_disk) {
    d.geometry = Geometry{512, 17, 8, 600};
    write_file(path,
               make_disk(DiskFormat::raw, d.geometry, {TablePartition{0xA0, 0xA1, 1, 599, "MS-DOS 5.00"}}));
    offset = 8 * 17 * 512;
    mformat(path, offset, FatFormat{1024, 599 * 8 * 17 / 2, 17, 8, 8 * 17});
  } else {
    d.geometry = Geometry{1024, 8, 2, 77};
    write_file(path, std::string(d.geometry.bytes(), '\0'));
    mformat(path, 0, FatFormat{1024, 1232, 8, 2, 0});
  }
  mmd(path, offset, "/DOS");
  write_file(dir / "NECAIK1.DRV", driver);
  mcopy(path, offset, dir / "NECAIK1.DRV", "/DOS/NECAIK1.DRV");
  d.flat = read_file(path);
  d.hdi = hard_disk ? image_header(DiskFormat::hdi, d.geometry) + d.flat
                    : image_header(DiskFormat::fdi, d.geometry) + d.flat;
  return d;
}

// One patch, each run with the other of two settings, so that every run
// changes the same bytes.
double patch(const std::string& inside, int* turn) {
  custom_data.modes[7] = (*turn)++ % 2 ? 0x58 : 0x5A;
  const double start = bench::now_seconds();
  if (identify_driver(inside.c_str()) != kDos50 || store_driver_data(inside.c_str(), kDos50) != DRIVER_OK) {
    bench::fail("patching " + inside + " failed");
  }
  return bench::now_seconds() - start;
}

}  // namespace

int main() {
  const int runs = bench::run_count(7);
  TestTempDir dir;
  if (dir.path().empty()) bench::fail("no temporary directory");
  const std::string driver = synthetic_driver(kDos50);
  reset_defaults();
  custom_data.keys[0] = static_cast<KeyCode>(MOD_CTRL | 40);
  WrapOptions shuffled;
  shuffled.order = {3, 8, 1, 6, 2, 7, 4, 5};
  WrapOptions retried = shuffled;
  retried.retries = 2;
  WrapOptions blocks;
  blocks.vhd_block = 2 << 20;
  const Case cases[] = {
      {"NFD r0", Container::nfd_r0, false, shuffled},
      {"NFD r1, each sector 3 times", Container::nfd_r1, false, retried},
      {"Virtual98 FDD", Container::v98_fdd, false, shuffled},
      {"DCP", Container::dcp, false, {}},
      {"DIM", Container::dim, false, {}},
      {"DIP", Container::dip, false, {}},
      {"SLH", Container::slh, true, {}},
      {"Virtual98 HDD", Container::v98_hdd, true, {}},
      {"dynamic VHD, 2 MiB blocks", Container::vhd_dynamic, true, blocks},
  };
  const Disk floppy = make_disk_with_driver(dir, false, driver);
  const Disk hard = make_disk_with_driver(dir, true, driver);
  int turn = 0;
  for (const Case& c : cases) {
    const Disk& d = c.hard_disk ? hard : floppy;
    write_file(dir / "DISK.IMG", wrap_disk(c.container, d.flat, d.geometry, c.options));
    write_file(dir / "DISK.HDI", d.hdi);
    const std::string in_container = dir / "DISK.IMG::A:\\DOS\\NECAIK1.DRV";
    const std::string in_hdi = dir / "DISK.HDI::A:\\DOS\\NECAIK1.DRV";
    const auto s = bench::interleave(
        runs, {[&] { return patch(in_container, &turn); }, [&] { return patch(in_hdi, &turn); }});
    char title[160];
    std::snprintf(title, sizeof title, "driver patch inside %s (%s of %.1f MiB), %d runs", c.name,
                  c.hard_disk ? "a hard disk" : "a 2HD floppy",
                  bench::mib(static_cast<double>(d.flat.size())), runs);
    bench::print_title(title);
    bench::print_figure("identify_driver + store_driver_data", s[0]);
    bench::print_floor(c.hard_disk ? "the same inside an HDI" : "the same inside an FDI", s[1], s[0]);
    bench::print_goal("container / HDI or FDI", bench::ratio(s[0], s[1]), 2.0);
  }
  return 0;
}
