#include "cli/cli_image.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "datafile/data_probe.h"
#include "dos/image_file.h"
#include "sysfile/driver_versions.h"
#include "sysfile/image_drivers.h"
#include "text/sjis.h"

namespace {

bool ends_with_separator(const std::string& s) {
  return s.size() >= 2 && s.compare(s.size() - 2, 2, "::") == 0;
}

std::string without_separator(const std::string& s) {
  return ends_with_separator(s) ? s.substr(0, s.size() - 2) : s;
}

std::string driver_line(const std::string& image_given, const std::string& inner, int16_t version) {
  return "  " + image_given + "::" + in_locale(inner) + "  driver " +
         in_locale(driver_versions[version].display_name) + "\n";
}

// The file's path inside the image, from the whole path.
std::string inner_of(const std::string& whole) { return whole.substr(whole.rfind("::") + 2); }

}  // namespace

bool names_image_listing(const CliPath& file) {
  if (!file.nameable) return false;
  const std::string image = without_separator(file.sjis);
  if (image.find("::") != std::string::npos) return false;
  return ends_with_separator(file.sjis) || is_disk_image(image.c_str());
}

int show_image_command(const CliPath& file) {
  const std::string image = without_separator(file.sjis);
  const std::string given = without_separator(file.given);
  std::vector<ImageVolumeInfo> volumes;
  if (!list_disk_image(image.c_str(), &volumes)) {
    if (image_failure() == ImageFailure::damaged) {
      report(file, cli_text(TEXT_READ_FAILED, cli_locale.japanese) + image_reason(file));
      return CLI_READ_FAILED;
    }
    return fail(file, TEXT_FILE_NOT_FOUND, CLI_NOT_FOUND);
  }
  std::string out;
  for (const ImageVolumeInfo& v : volumes) {
    char line[160];
    std::snprintf(line, sizeof line, "%s  %s  offset %" PRIu64 "  size %" PRIu64,
                  v.letter ? std::string{v.letter, ':'}.c_str() : "--", v.kind.c_str(), v.offset, v.size);
    out += line;
    if (!v.label.empty()) out += "  " + in_locale(v.label);
    out += "\n";
    for (const std::string& f : v.files) {
      const std::string inside = image + "::" + f;
      const int16_t version = identify_driver(inside.c_str());
      if (version == DRIVER_FILE_FAILED) {
        report(CliPath{given + "::" + in_locale(f), inside, true},
               cli_text(TEXT_READ_FAILED, cli_locale.japanese) + image_reason(file));
        return CLI_READ_FAILED;
      }
      if (version >= 0) {
        out += driver_line(shown(given), f, version);
      } else if (probe_data_file(inside.c_str()) == PROBE_DATA_FILE) {
        out += "  " + shown(given) + "::" + in_locale(f) + "  data file\n";
      }
    }
  }
  print_locale(out);
  return finish_output(CLI_OK);
}

int image_driver(const CliPath& given, CliPath* use, int16_t* version) {
  std::vector<ImageDriver> drivers;
  switch (drivers_in_image(given.sjis.c_str(), &drivers)) {
    case ImageDrivers::not_image: return CLI_OK;
    case ImageDrivers::damaged:
      report(given, cli_text(TEXT_READ_FAILED, cli_locale.japanese) + image_reason(given));
      return CLI_READ_FAILED;
    case ImageDrivers::listed: break;
  }
  if (drivers.size() == 1) {
    use->sjis = drivers[0].path;
    use->given = given.given + "::" + in_locale(inner_of(drivers[0].path));
    *version = drivers[0].version;
    return CLI_OK;
  }
  report(given, TEXT_SYSTEM_FILE_NOT_FOUND);
  std::string list;
  for (const ImageDriver& d : drivers) list += driver_line(shown(given.given), inner_of(d.path), d.version);
  std::fputs(list.c_str(), stderr);
  return CLI_NOT_FOUND;
}

std::string image_reason(const CliPath& path) {
  if (path.sjis.find("::") == std::string::npos && image_failure() != ImageFailure::damaged) return {};
  switch (image_failure()) {
    case ImageFailure::damaged:
    case ImageFailure::read_only:
    case ImageFailure::write_failed:
      if (!image_failure_reason().empty()) return ": " + image_failure_reason();
      return {};
    default: return {};
  }
}

int image_in_use_failure(const CliPath& target) {
  if (image_failure() != ImageFailure::in_use) return CLI_OK;
  report(target,
         cli_locale.japanese
             ? std::string("イメージファイルは他のプログラムが使用中です。"_sj)
             : std::string("the image is open in another program (--while-open writes all the same)"));
  return CLI_WRITE_FAILED;
}
