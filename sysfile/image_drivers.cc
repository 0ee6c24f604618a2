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

namespace {

bool is_backup(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return end == ".BAK";
}

}  // namespace

const ImageDriver* the_one_driver(const std::vector<ImageDriver>& drivers) {
  if (drivers.size() == 1) return &drivers[0];
  const ImageDriver* one = nullptr;
  for (const ImageDriver& d : drivers) {
    if (is_backup(d.path)) continue;
    if (one) return nullptr;
    one = &d;
  }
  return one;
}
