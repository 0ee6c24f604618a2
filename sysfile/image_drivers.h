// The drivers inside a disk image, and which of them MS-DOS loads: each
// bootable volume's CONFIG.SYS is read (sysfile/config_sys.h), its DEVICE
// lines followed to the files they name. Where a driver is expected, an
// image named alone stands for the one copy that boots.
#ifndef KANATUNE_SYSFILE_IMAGE_DRIVERS_H_
#define KANATUNE_SYSFILE_IMAGE_DRIVERS_H_

#include <cstdint>
#include <string>
#include <vector>

// A line of a CONFIG.SYS that loads the driver.
struct DriverLoad {
  std::string file;  // "B:\CONFIG.SYS": by the letter of its volume in the image
  int line;          // physical, from 1
  bool in_menu;
  std::string menu;  // the start-up menu's item, Shift-JIS
  bool ask;          // DEVICE?=
  int choice;        // which of the file's boot choices
};

struct ImageDriver {
  std::string path;  // "IMAGE::A:\DOS\NECAIK1.DRV", Shift-JIS
  int16_t version;
  std::vector<DriverLoad> loaded_by;  // in the order of the volumes and the lines
};

enum class ImageDrivers {
  not_image,  // path names no disk image as a whole
  not_opened, // the file cannot be opened for reading, as a driver could not
  listed,
  damaged,  // an image that cannot be read through (dos_error_reason says why)
};

// Every file of a known build in the image that path names, in the order
// of its volumes and directories, with what loads it. An image any of whose
// files cannot be read through is damaged.
ImageDrivers drivers_in_image(const char* path, std::vector<ImageDriver>* drivers);

// Fills in loaded_by of drivers that the image holds (their paths as
// drivers_in_image gives them). False when the image or a CONFIG.SYS in it
// cannot be read.
bool read_driver_loads(const char* image, std::vector<ImageDriver>* drivers);

enum class BootedDriver {
  one,         // *index: the image's only copy, or the one every boot choice loads
  none_named,  // several copies, and no CONFIG.SYS loads any of them
  differ,      // the boot choices load different copies
};
// Which copy an image named alone stands for: the one that every boot
// choice (each bootable volume, each item of its start-up menu) that loads
// a copy at all loads, DEVICE?= counting as loading; or the only copy.
// none_named also when there is none. Where no boot choice loads any, a
// copy named NAME.BAK (a backup beside the driver) does not count.
BootedDriver booted_driver(const std::vector<ImageDriver>& drivers, size_t* index);

// For IMAGE::PATH naming a driver of a known build in an image: whether
// some CONFIG.SYS in the image loads it. False when path names no such
// driver (*loaded is then left alone).
bool image_driver_loaded(const char* path, bool* loaded);

#endif  // KANATUNE_SYSFILE_IMAGE_DRIVERS_H_
