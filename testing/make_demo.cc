// Makes the files of `scripts/run --demo` in a folder: DEMO.DRV, a made-up
// driver of one build (its signatures and its customization blocks, filler
// everywhere else, as the tests make theirs: it is no working driver), and
// DEMO.DAT, a data file with a note and a few settings off the standard.
// Files that are there already are left as they are, so that what a user
// did in the demo survives the next start. A disk image holding the driver
// joins them once kanatune reads images.
//
// Usage: make_demo FOLDER
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "custom/custom_data.h"
#include "custom/name_tables.h"
#include "datafile/data_probe.h"
#include "datafile/data_writer.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/synthetic_driver.h"
#include "text/sjis.h"

namespace {

constexpr int kDos50 = 3;

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool make_driver(const std::string& path) {
  const std::string image = synthetic_driver(kDos50);
  std::ofstream out(path, std::ios::binary);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) return false;
  reset_defaults();
  return store_driver_data(path.c_str(), kDos50) == DRIVER_OK;
}

bool make_data_file(const std::string& path) {
  reset_defaults();
  std::string note = "KANATUNE の試用データファイルです。\n"
                     "《 データファイル読み出し 》で読み、DEMO.DRV に書き込んでみてください。\n"_sj;
  custom_data.note.text = note.data();
  custom_data.note.length = note.size();
  custom_data.keys[22] = MOD_CTRL | 37;                 // CTRL+D for the dictionary switch
  custom_data.colors[2] = 0x41 | ATTR_BIT_UNDERLINE;    // red, underlined
  const bool written = write_data_file(path.c_str()) == DATA_OK;
  custom_data.note = NoteText{nullptr, 0, 0};
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_demo FOLDER\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  mkdir(dir.c_str(), 0777);
  const std::string driver = dir + "/DEMO.DRV";
  const std::string data = dir + "/DEMO.DAT";
  if (!exists(driver) && !make_driver(driver)) {
    std::fprintf(stderr, "make_demo: %s cannot be written\n", driver.c_str());
    return 1;
  }
  if (!exists(data) && !make_data_file(data)) {
    std::fprintf(stderr, "make_demo: %s cannot be written\n", data.c_str());
    return 1;
  }
  return 0;
}
