#include "cli/cli_image.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/cli_json.h"
#include "cli/cli_show.h"
#include "datafile/data_probe.h"
#include "dos/dos_error.h"
#include "image/image_file.h"
#include "sysfile/driver_versions.h"
#include "sysfile/image_drivers.h"
#include "terminal/term_locale.h"
#include "text/sjis.h"

namespace {

bool ends_with_separator(const std::string& s) {
  return s.size() >= 2 && s.compare(s.size() - 2, 2, "::") == 0;
}

std::string without_separator(const std::string& s) {
  return ends_with_separator(s) ? s.substr(0, s.size() - 2) : s;
}

// "A:\CONFIG.SYS:12 (menu DOS, asked)" for each line that loads it, or
// "not loaded".
std::string loads_text(const std::vector<DriverLoad>& loads) {
  if (loads.empty()) return "not loaded";
  std::string out = "loaded by ";
  for (size_t i = 0; i < loads.size(); ++i) {
    const DriverLoad& l = loads[i];
    if (i) out += ", ";
    out += in_locale(l.file) + ":" + std::to_string(l.line);
    if (l.in_menu || l.ask) {
      out += " (";
      if (l.in_menu) out += "menu " + in_locale(l.menu);
      if (l.ask) out += l.in_menu ? ", asked" : "asked";
      out += ")";
    }
  }
  return out;
}

std::string driver_line(const std::string& image_given, const std::string& inner, int16_t version,
                        const std::vector<DriverLoad>& loads) {
  return "  " + image_given + "::" + in_locale(inner) + "  driver " +
         in_locale(driver_versions[version].display_name) + "  " + loads_text(loads) + "\n";
}

// The file's path inside the image, from the whole path.
std::string inner_of(const std::string& whole) { return whole.substr(whole.rfind("::") + 2); }

}  // namespace

// An image whose own name holds "::" is named alone by that name, when a
// host file has it, or by that name and "::".
bool names_image_listing(const CliPath& file) {
  if (!file.nameable || file.standard) return false;
  if (!names_file_in_image(file.sjis.c_str())) return is_disk_image(file.sjis.c_str());
  if (!ends_with_separator(file.sjis)) return false;
  const std::string image = without_separator(file.sjis);
  return !names_file_in_image(image.c_str()) || is_disk_image(image.c_str());
}

namespace {

// What the image holds, read once for the text and the JSON alike. CLI_OK,
// or the status of a failure already reported.
int list_image(const CliPath& file, std::vector<ListedPartition>* partitions, std::string* container) {
  const std::string image = without_separator(file.sjis);
  const std::string given = without_separator(file.given);
  std::vector<ImageVolumeInfo> volumes;
  dos_clear_error();
  if (!list_disk_image(image.c_str(), &volumes, container)) {
    if (image_failure() == ImageFailure::damaged) return fail(file, TEXT_READ_FAILED, CLI_READ_FAILED);
    return fail(file, TEXT_FILE_NOT_FOUND, CLI_NOT_FOUND);
  }
  for (const ImageVolumeInfo& v : volumes) {
    ListedPartition listed{v.letter,    v.kind,   v.offset, v.size, v.label, {},
                           v.partition, v.system, v.active, {},     {}};
    if (v.no_letter) listed.no_letter = v.no_letter;
    if (v.damage) listed.damage = v.damage;
    for (const std::string& f : v.files) {
      const std::string inside = image + "::" + f;
      dos_clear_error();
      const int16_t version = identify_driver(inside.c_str());
      const int16_t probe =
          version < 0 && version != DRIVER_FILE_FAILED ? probe_data_file(inside.c_str()) : 0;
      // A file that cannot be read is listed as such, and the rest still.
      if (version == DRIVER_FILE_FAILED || probe == DATA_FAILED) {
        const int code = dos_extended_error();
        const char* why =
            code == DOS_ERROR_REASON ? dos_error_reason() : std::strerror(code > 0 ? code : EIO);
        listed.files.push_back(ListedImageFile{f, -1, {}, {}, why ? why : std::strerror(EIO)});
      } else if (version >= 0) {
        listed.files.push_back(ListedImageFile{f, version, {}, {}, {}});
      } else if (probe == PROBE_DATA_FILE) {
        listed.files.push_back(ListedImageFile{f, -1, data_file_version(inside.c_str()), {}, {}});
      }
    }
    partitions->push_back(listed);
  }
  std::vector<ImageDriver> drivers;
  for (const ListedPartition& p : *partitions) {
    for (const ListedImageFile& f : p.files) {
      if (f.build >= 0) drivers.push_back(ImageDriver{image + "::" + f.inner, f.build, {}});
    }
  }
  if (!drivers.empty() && !read_driver_loads(image.c_str(), &drivers)) {
    return fail(file, TEXT_READ_FAILED, CLI_READ_FAILED);
  }
  size_t next = 0;
  for (ListedPartition& p : *partitions) {
    for (ListedImageFile& f : p.files) {
      if (f.build >= 0) f.loaded_by = drivers[next++].loaded_by;
    }
  }
  return CLI_OK;
}

}  // namespace

namespace {

// The first damage the listing shows, English; empty when none.
std::string first_damage(const std::vector<ListedPartition>& partitions) {
  for (const ListedPartition& p : partitions) {
    if (!p.damage.empty()) return p.damage;
    for (const ListedImageFile& f : p.files) {
      if (!f.damage.empty()) return f.damage;
    }
  }
  return {};
}

// What was listed, and then, when any part was damaged, its one message.
int listed_status(const CliPath& file, const std::vector<ListedPartition>& partitions) {
  const int status = finish_output(CLI_OK);
  const std::string damage = first_damage(partitions);
  if (status != CLI_OK || damage.empty()) return status;
  CliPath image = file;
  image.name = shown(without_separator(file.given));
  return fail(image, TEXT_READ_FAILED, CLI_READ_FAILED, in_locale(translated(damage.c_str())));
}

}  // namespace

int show_image_command(const CliPath& file, const ShowOptions& options) {
  std::vector<ListedPartition> partitions;
  std::string container;
  const int status = list_image(file, &partitions, &container);
  if (status != CLI_OK) return status;
  if (options.json) {
    print_locale(image_json(file, container, partitions));
    return listed_status(file, partitions);
  }
  const std::string given = shown(without_separator(file.given));
  std::string out;
  if (options.heading) out += std::string(shown_any ? "\n" : "") + "==> " + file.name + " <==\n";
  shown_any = true;
  out += "container  " + container + "\n";
  for (const ListedPartition& p : partitions) {
    char line[160];
    std::snprintf(line, sizeof line, "%s  %s", p.letter ? std::string{p.letter, ':'}.c_str() : "--",
                  p.file_system.c_str());
    out += line;
    if (p.partition) {
      std::snprintf(line, sizeof line, "  partition 0x%02X %s", p.system, p.active ? "active" : "sleeping");
      out += line;
    }
    std::snprintf(line, sizeof line, "  offset %" PRIu64 "  size %" PRIu64, p.offset, p.size);
    out += line;
    if (!p.label.empty()) out += "  " + in_locale(p.label);
    if (!p.no_letter.empty()) out += "  (no drive letter: " + p.no_letter + ")";
    if (!p.damage.empty()) out += "  (damaged: " + p.damage + ")";
    out += "\n";
    for (const ListedImageFile& f : p.files) {
      const std::string shown_file = "  " + given + "::" + in_locale(f.inner);
      if (!f.damage.empty()) {
        out += shown_file + "  damaged: " + f.damage + "\n";
      } else {
        out +=
            f.build >= 0 ? driver_line(given, f.inner, f.build, f.loaded_by) : shown_file + "  data file\n";
      }
    }
  }
  print_locale(out);
  return listed_status(file, partitions);
}

int image_driver(const CliPath& given, CliPath* use, int16_t* version, bool to_write) {
  if (given.standard) return CLI_OK;
  std::vector<ImageDriver> drivers;
  // Asking leaves no reason behind for a file that is no image.
  const DosError before = dos_last_error();
  switch (drivers_in_image(given.sjis.c_str(), &drivers)) {
    case ImageDrivers::not_image: dos_restore_error(before); return CLI_OK;
    case ImageDrivers::not_opened:
      *version = DRIVER_NOT_FOUND;  // as it would be for a driver
      return CLI_OK;
    case ImageDrivers::damaged:
      return to_write ? fail_target_unread(given) : fail(given, TEXT_READ_FAILED, CLI_READ_FAILED);
    case ImageDrivers::listed:
      break;
  }
  size_t booted = 0;
  const BootedDriver which = booted_driver(drivers, &booted);
  if (which == BootedDriver::one) {
    use->sjis = drivers[booted].path;
    use->given = given.given + "::" + in_locale(inner_of(drivers[booted].path));
    use->name = shown(use->given);
    *version = drivers[booted].version;
    return CLI_OK;
  }
  const CliText reason = drivers.empty()                 ? TEXT_IMAGE_NO_DRIVER
                         : which == BootedDriver::differ ? TEXT_IMAGE_BOOTS_SEVERAL
                                                         : TEXT_IMAGE_DRIVERS;
  fail(given, TEXT_SYSTEM_FILE_NOT_FOUND, CLI_NOT_FOUND, in_locale(cli_text(reason)));
  std::string list;
  for (const ImageDriver& d : drivers) {
    list += driver_line(shown(given.given), inner_of(d.path), d.version, d.loaded_by);
  }
  std::fputs(list.c_str(), stderr);
  return CLI_NOT_FOUND;
}

void warn_when_not_loaded(const CliPath& driver) {
  if (driver.standard || !names_file_in_image(driver.sjis.c_str())) return;
  bool loaded = true;
  if (image_driver_loaded(driver.sjis.c_str(), &loaded) && !loaded) {
    report(driver, TEXT_IMAGE_NOT_LOADED);
  }
}
