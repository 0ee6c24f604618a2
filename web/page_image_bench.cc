// The web page (built by scripts/web) patching the driver inside a 542 MB
// HDI through a file handle, beside the same patch of a 5 MB one: the
// images made here, the page driven by web/e2e/image_bench.cjs in headless
// Chromium and Firefox ESR.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "custom/custom_data.h"
#include "sysfile/driver_writer.h"
#include "testing/disk_images.h"
#include "testing/synthetic_driver.h"
#include "testing/temp_dir.h"

namespace {

// The test disk with its one partition, on a disk of `cylinders`: the rest
// of the disk is left as holes of the file.
bool make_image(const std::string& path, const std::string& driver, uint32_t cylinders) {
  make_test_hdi(path, {{"DOS/NECAIK1.DRV", driver}});
  const Geometry big{512, 17, 8, cylinders};
  const std::string header = image_header(DiskFormat::hdi, big);
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  const bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  return std::fclose(f) == 0 && ok && truncate(path.c_str(), static_cast<off_t>(4096 + big.bytes())) == 0;
}

}  // namespace

int main() {
  const char* page = std::getenv("KANATUNE_PAGE_DIR");
  const std::string page_dir = page && *page ? page : "build/web/page";
  struct stat st;
  if (stat((page_dir + "/index.html").c_str(), &st) != 0 || stat("/usr/bin/chromium", &st) != 0) {
    std::printf("\nthe web page with a disk image: not built (bash scripts/web builds it)\n");
    return 0;
  }
  TestTempDir dir;
  reset_defaults();
  const std::string driver_path = dir / "NECAIK1.DRV";
  write_file(driver_path, synthetic_driver(3));
  if (store_driver_data(driver_path.c_str(), 3) != DRIVER_OK) return 1;
  const std::string driver = read_file(driver_path);
  const std::string small = dir / "SMALL.HDI", big = dir / "BIG.HDI";
  // 72 and 7784 cylinders of 8 x 17 x 512 bytes: 5 MB and 542 MB.
  if (!make_image(small, driver, 72) || !make_image(big, driver, 7784)) {
    std::fprintf(stderr, "benchmark failed: the images could not be made\n");
    return 1;
  }
  const std::string command = "NODE_PATH=build/web/npm/node_modules node web/e2e/image_bench.cjs '" + page_dir +
                              "' '" + small + "' '" + big + "'";
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
