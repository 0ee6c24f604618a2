#include "sysfile/image_drivers.h"

#include <cstring>
#include <map>
#include <set>

#include "dos/dos_error.h"
#include "files/dos_file.h"
#include "image/image_file.h"
#include "image/image_path.h"
#include "sysfile/config_sys.h"
#include "sysfile/driver_versions.h"

namespace {

// More than this of a CONFIG.SYS is not read; MS-DOS reads far less.
constexpr long kConfigLimit = 1L << 20;

// The file's bytes, up to the limit; false when it cannot be read.
bool read_whole(const std::string& path, std::string* bytes) {
  const int handle = dos_open(path.c_str(), OpenMode::read);
  if (handle < 0) return false;
  const long size = dos_file_size(handle);
  bool ok = size >= 0;
  if (ok) {
    bytes->assign(static_cast<size_t>(std::min(size, kConfigLimit)), '\0');
    ok = bytes->empty() || dos_read_exact(handle, bytes->data(), bytes->size());
  }
  dos_close(handle);
  return ok;
}

std::string joined(char letter, const std::vector<std::string>& names) {
  std::string path{letter, ':'};
  for (const std::string& n : names) path += "\\" + n;
  return path;
}

bool has_file(const ImageVolumeInfo& v, const std::string& inner) {
  for (const std::string& f : v.files) {
    if (f == inner) return true;
  }
  return false;
}

// PC-98 MS-DOS calls the drive it boots from A: and gives the others the
// letters after it, in their order (Ralf Brown's Interrupt List, INT 21h
// AX=3305h, on NEC 9800-series machines): the image's letters as seen from
// its volume at boot.
std::vector<char> letters_at_boot(const std::vector<ImageVolumeInfo>& volumes, char boot) {
  std::vector<char> letters{boot};
  for (const ImageVolumeInfo& v : volumes) {
    if (v.letter && v.letter != boot) letters.push_back(v.letter);
  }
  return letters;
}

// Reads the CONFIG.SYS of every bootable volume and marks the drivers it
// loads. False when one cannot be read.
bool mark_loads(const std::string& image, const std::vector<ImageVolumeInfo>& volumes,
                std::vector<ImageDriver>* drivers) {
  std::map<std::string, size_t> by_inner;
  for (size_t i = 0; i < drivers->size(); ++i) {
    const std::string& p = (*drivers)[i].path;
    by_inner.emplace(p.substr(p.rfind("::") + 2), i);
  }
  for (const ImageVolumeInfo& v : volumes) {
    const std::string config = std::string{v.letter, ':'} + "\\CONFIG.SYS";
    if (!v.letter || !v.bootable || !has_file(v, config)) continue;
    std::string bytes;
    if (!read_whole(image + "::" + config, &bytes)) return false;
    const ConfigSys read = read_config_sys(bytes);
    const std::vector<char> letters = letters_at_boot(volumes, v.letter);
    for (size_t c = 0; c < read.choices.size(); ++c) {
      const ConfigChoice& choice = read.choices[c];
      for (const ConfigLoad& load : choice.loads) {
        int drive;
        std::vector<std::string> names;
        // A drive the image does not hold is another disk of the machine.
        if (!config_file_path(load.file, &drive, &names) || drive >= static_cast<int>(letters.size())) continue;
        const auto found = by_inner.find(joined(letters[drive], names));
        if (found == by_inner.end()) continue;
        (*drivers)[found->second].loaded_by.push_back(
            DriverLoad{config, load.line, choice.in_menu, choice.menu, load.ask, static_cast<int>(c)});
      }
    }
  }
  return true;
}

}  // namespace

ImageDrivers drivers_in_image(const char* path, std::vector<ImageDriver>* drivers) {
  drivers->clear();
  // An image's own name may hold "::": only a path into one is no image.
  if (!path || names_file_in_image(path)) return ImageDrivers::not_image;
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
  // The driver meant might be in a part that cannot be read.
  for (const ImageVolumeInfo& v : volumes) {
    if (v.damage) return ImageDrivers::damaged;
  }
  for (const ImageVolumeInfo& v : volumes) {
    for (const std::string& file : v.files) {
      const std::string inside = image + "::" + file;
      const int16_t version = identify_driver(inside.c_str());
      // A file that cannot be read through might be the driver meant.
      if (version == DRIVER_FILE_FAILED) return ImageDrivers::damaged;
      if (version >= 0) drivers->push_back(ImageDriver{inside, version, {}});
    }
  }
  if (!mark_loads(image, volumes, drivers)) return ImageDrivers::damaged;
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

bool read_driver_loads(const char* image, std::vector<ImageDriver>* drivers) {
  std::vector<ImageVolumeInfo> volumes;
  for (ImageDriver& d : *drivers) d.loaded_by.clear();
  return list_disk_image(image, &volumes) && mark_loads(image, volumes, drivers);
}

BootedDriver booted_driver(const std::vector<ImageDriver>& drivers, size_t* index) {
  if (drivers.size() == 1) {
    *index = 0;
    return BootedDriver::one;
  }
  // Each boot choice, by its file and number, and the copies it loads.
  std::map<std::pair<std::string, int>, std::set<size_t>> choices;
  for (size_t i = 0; i < drivers.size(); ++i) {
    for (const DriverLoad& l : drivers[i].loaded_by) choices[{l.file, l.choice}].insert(i);
  }
  if (choices.empty()) {
    // Nothing boots any: a backup (NAME.BAK, as --backup keeps it) beside
    // the one driver is no second candidate.
    size_t kept = drivers.size();
    for (size_t i = 0; i < drivers.size(); ++i) {
      if (is_backup(drivers[i].path)) continue;
      if (kept != drivers.size()) return BootedDriver::none_named;
      kept = i;
    }
    if (kept == drivers.size()) return BootedDriver::none_named;
    *index = kept;
    return BootedDriver::one;
  }
  const std::set<size_t>& first = choices.begin()->second;
  for (const auto& [choice, copies] : choices) {
    if (copies.size() != 1 || copies != first) return BootedDriver::differ;
  }
  *index = *first.begin();
  return BootedDriver::one;
}

bool image_driver_loaded(const char* path, bool* loaded) {
  std::string image, inner;
  if (!path || !split_image_path(path, &image, &inner)) return false;
  int volume;
  std::vector<std::string> names;
  if (!parse_inner_path(inner, &volume, &names)) return false;
  std::vector<ImageDriver> drivers;
  if (drivers_in_image(image.c_str(), &drivers) != ImageDrivers::listed) return false;
  const std::string wanted = joined(static_cast<char>('A' + volume), names);
  for (const ImageDriver& d : drivers) {
    if (d.path.substr(d.path.rfind("::") + 2) == wanted) {
      *loaded = !d.loaded_by.empty();
      return true;
    }
  }
  return false;
}
