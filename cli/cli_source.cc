#include "cli/cli_source.h"

#include <cstdio>

#include "cli/cli_image.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "dos/dos_error.h"
#include "dos/dos_stream.h"
#include "sysfile/driver_reader.h"
#include "sysfile/driver_versions.h"
#include "terminal/term_locale.h"

namespace {

std::string stream_note_reason() { return in_locale(translated(dos_stream_hold_reason())); }

std::string stream_driver_reason() {
  return in_locale(translated(N_("longer than any driver of a known build")));
}

}  // namespace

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
  const bool held_stream = dos_holds_stream(held);
  if (held == given.sjis) {
    if (const int found = image_driver(given, &source, &version); found != CLI_OK) return found;
  }
  if (source.sjis != given.sjis) {
    held = source.sjis;
  } else if (version == DRIVER_UNKNOWN) {
    version = identify_driver(held.c_str());
  }
  const char* path = held.c_str();
  // A stream that begins as a driver is one only if it ends as one may.
  if (version >= 0 && held_stream) {
    const int kept = dos_keep_stream(held, DRIVER_SIZE_LIMIT);
    if (kept < 0) return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
    if (kept == 0) return fail(source, TEXT_NOT_DRIVER_OR_DATA, CLI_WRONG_KIND, stream_driver_reason());
  }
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
  // A stream's note goes from it to the target as it comes, the rest read
  // on the way: it is read when written.
  if (note_left && held_stream) {
    if (open_stream_source(path, note_left) != DATA_OK) return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
    *loaded = LoadedSource{false, -1, held};
    return CLI_OK;
  }
  const int16_t read = note_left     ? open_data_source(path, note_left)
                       : held_stream ? read_data_file(path, kStreamHoldLimit)
                                     : read_data_file(path);
  switch (read) {
    case DATA_OK:
      break;
    case DATA_SKIPPED_ERRORS:
      report(source, read_errors_text(TEXT_READ_ERRORS));
      break;
    case DATA_TOO_LARGE:
      return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED, stream_note_reason());
    default:
      return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
  }
  *loaded = LoadedSource{false, -1, held};
  return CLI_OK;
}
