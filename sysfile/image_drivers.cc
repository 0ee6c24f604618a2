#include "sysfile/image_drivers.h"

#include <cstring>

#include "dos/dos_error.h"
#include "image/image_file.h"
#include "sysfile/driver_versions.h"

ImageDrivers drivers_in_image(const char* path, std::vector<ImageDriver>* drivers) {
  drivers->clear();
  if (!path || std::strstr(path, "::")) return ImageDrivers::not_image;
  std::vector<ImageVolumeInfo> volumes;
  if (!list_disk_image(path, &volumes)) {
    if (image_failure() == ImageFailure::damaged) return ImageDrivers::damaged;
    // Not there, or no image: no reason of the image's own.
    if (image_failure() == ImageFailure::not_found && dos_extended_error() != DOS_ERROR_REASON) {
      return ImageDrivers::not_opened;
    }
    return ImageDrivers::not_image;
  }
  const std::string image = path;
  for (const ImageVolumeInfo& v : volumes) {
    for (const std::string& file : v.files) {
      const std::string inside = image + "::" + file;
      const int16_t version = identify_driver(inside.c_str());
      // A file that cannot be read through might be the driver meant.
      if (version == DRIVER_FILE_FAILED) return ImageDrivers::damaged;
      if (version >= 0) drivers->push_back(ImageDriver{inside, version});
    }
  }
  return ImageDrivers::listed;
}
