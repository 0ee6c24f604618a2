#include "cli/cli_source.h"

#include <cstdio>

#include "cli/cli_image.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "dos/dos_error.h"
#include "dos/dos_stream.h"
#include "sysfile/driver_reader.h"
#include "sysfile/driver_versions.h"

std::string read_errors_text(CliText format) {
  char text[256];
  std::snprintf(text, sizeof text, cli_text(format), static_cast<int>(error_count),
                static_cast<int>(first_error_line));
  return text;
}

std::string too_short_reason(int16_t version) {
  if (dos_extended_error() != 0) return {};
  char text[128];
  std::snprintf(text, sizeof text, cli_text(TEXT_TOO_SHORT),
                driver_versions[version].display_name);
  return in_locale(text);
}

int readable_path(const CliPath& source, std::string* path) {
  dos_clear_error();  // no reason of a file before
  if (!source.nameable) return fail(source, TEXT_PATH_NOT_SJIS, CLI_NOT_FOUND);
  *path = source.sjis;
  if (source.standard || dos_names_stream(source.sjis.c_str())) {
    if (!dos_hold_stream(source.standard ? nullptr : source.sjis.c_str(), path)) {
      return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
    }
  }
  return CLI_OK;
}

int load_source(const CliPath& given, LoadedSource* loaded, DataSource** note_left) {
  std::string held;
  const int status = readable_path(given, &held);
  if (status != CLI_OK) return status;
  dos_clear_error();
  CliPath source = given;
  // A disk image named alone: its one driver. The image is looked at
  // first, so that it is read once; no image is a driver.
  int16_t version = DRIVER_UNKNOWN;
  const bool held_stream = held != given.sjis;  // read from what it holds
  if (!held_stream) {
    if (const int found = image_driver(given, &source, &version); found != CLI_OK) return found;
  }
  if (source.sjis != given.sjis) {
    held = source.sjis;
  } else if (version == DRIVER_UNKNOWN) {
    version = identify_driver(held.c_str());
  }
  const char* path = held.c_str();
  if (version >= 0) {
    if (load_driver_data(path, version) != DRIVER_OK) {
      return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED, too_short_reason(version));
    }
    *loaded = LoadedSource{true, version, held};
    return CLI_OK;
  }
  if (version == DRIVER_NOT_FOUND) return fail(source, TEXT_FILE_NOT_FOUND, CLI_NOT_FOUND);
  if (version == DRIVER_FILE_FAILED) return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
  switch (probe_data_file(path)) {
    case PROBE_DATA_FILE:
      break;
    case PROBE_NO_FILE:
      return fail(source, TEXT_FILE_NOT_FOUND, CLI_NOT_FOUND);
    case DATA_FAILED:
      return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
    default:
      return fail(source, TEXT_NOT_DRIVER_OR_DATA, CLI_WRONG_KIND);
  }
  switch (note_left ? open_data_source(path, note_left) : read_data_file(path)) {
    case DATA_OK:
      break;
    case DATA_SKIPPED_ERRORS:
      report(source, read_errors_text(TEXT_READ_ERRORS));
      break;
    default:
      return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
  }
  *loaded = LoadedSource{false, -1, held};
  return CLI_OK;
}
