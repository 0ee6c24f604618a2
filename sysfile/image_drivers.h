// The drivers inside a disk image: where a driver is expected, an image
// named alone (no "::") stands for its one driver.
#ifndef KANATUNE_SYSFILE_IMAGE_DRIVERS_H_
#define KANATUNE_SYSFILE_IMAGE_DRIVERS_H_

#include <cstdint>
#include <string>
#include <vector>

struct ImageDriver {
  std::string path;  // "IMAGE::A:\DOS\NECAIK1.DRV", Shift-JIS
  int16_t version;
};

enum class ImageDrivers {
  not_image,  // path names no disk image as a whole
  not_opened, // the file cannot be opened for reading, as a driver could not
  listed,
  damaged,  // an image that cannot be read through (dos_error_reason says why)
};

// Every file of a known build in the image that path names, in the order
// of its volumes and directories. An image any of whose files cannot be
// read through is damaged.
ImageDrivers drivers_in_image(const char* path, std::vector<ImageDriver>* drivers);

// The one driver an image named alone stands for: the only one listed, or
// the only one whose name does not end in ".BAK" (a backup kept beside
// it); nullptr when there is none such, or several.
const ImageDriver* the_one_driver(const std::vector<ImageDriver>& drivers);

#endif  // KANATUNE_SYSFILE_IMAGE_DRIVERS_H_
