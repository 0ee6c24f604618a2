// Makes the files of `scripts/run --demo` in a folder: DEMO.DRV, a made-up
// driver of one build (its signatures and its customization blocks, filler
// everywhere else, as the tests make theirs: it is no working driver), and
// DEMO.DAT, a data file with a note and a few settings off the standard,
// and DEMO.FDI, an emulator's 2HD floppy image holding the same driver as
// NECAIK1.DRV, made here and put in by kanatune's own image code.
// Files that are there already are left as they are, so that what a user
// did in the demo survives the next start.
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
#include "image/image_file.h"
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

// An FDI header and a blank FAT12 floppy of the PC-98's 2HD format: 77
// cylinders of 2 heads by 8 sectors of 1024 bytes.
constexpr uint32_t kFdiHeader = 4096;
constexpr uint32_t kSectorSize = 1024;
constexpr uint32_t kSectors = 77 * 2 * 8;
constexpr uint32_t kFatSectors = 2;
constexpr uint32_t kRootEntries = 192;

void put_le(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string blank_floppy() {
  std::string image(kFdiHeader + kSectors * kSectorSize, '\0');
  put_le(image, 4, 0x90, 4);  // a 2HD floppy
  put_le(image, 8, kFdiHeader, 4);
  put_le(image, 12, kSectors * kSectorSize, 4);
  put_le(image, 16, kSectorSize, 4);
  put_le(image, 20, 8, 4);   // sectors per track
  put_le(image, 24, 2, 4);   // heads
  put_le(image, 28, 77, 4);  // cylinders
  const size_t boot = kFdiHeader;
  image.replace(boot, 11, "\xEB\x3C\x90KANATUNE");
  put_le(image, boot + 11, kSectorSize, 2);
  image[boot + 13] = 1;  // a sector a cluster
  put_le(image, boot + 14, 1, 2);  // reserved sectors
  image[boot + 16] = 2;            // FATs
  put_le(image, boot + 17, kRootEntries, 2);
  put_le(image, boot + 19, kSectors, 2);
  image[boot + 21] = static_cast<char>(0xFE);  // the media byte of a 2HD floppy
  put_le(image, boot + 22, kFatSectors, 2);
  put_le(image, boot + 24, 8, 2);  // sectors per track
  put_le(image, boot + 26, 2, 2);  // heads
  image[boot + 38] = 0x29;  // the extended BPB: a serial number, no label, the file system
  put_le(image, boot + 39, 0x19800101, 4);
  image.replace(boot + 43, 19, "NO NAME    FAT12   ");
  put_le(image, boot + 510, 0xAA55, 2);
  for (uint32_t fat = 0; fat < 2; ++fat) {
    const size_t at = boot + (1 + fat * kFatSectors) * kSectorSize;
    image.replace(at, 3, "\xFE\xFF\xFF");  // the media byte and the end of a chain
  }
  return image;
}

bool make_image(const std::string& path) {
  const std::string image = blank_floppy();
  std::ofstream out(path, std::ios::binary);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) return false;
  const std::string driver = path + "::A:\\NECAIK1.DRV";
  reset_defaults();
  return image_write_file(driver.c_str(), synthetic_driver(kDos50)) &&
         store_driver_data(driver.c_str(), kDos50) == DRIVER_OK;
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
  const std::string image = dir + "/DEMO.FDI";
  if (!exists(image) && !make_image(image)) {
    std::fprintf(stderr, "make_demo: %s cannot be written\n", image.c_str());
    remove(image.c_str());
    return 1;
  }
  return 0;
}
