#include "cli/cli_source.h"

#include <cstdio>

#include "cli/cli_image.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "sysfile/driver_reader.h"
#include "sysfile/driver_versions.h"

std::string read_errors_text(CliText format) {
  char text[256];
  std::snprintf(text, sizeof text, cli_text(format, cli_locale.japanese), static_cast<int>(error_count),
                static_cast<int>(first_error_line));
  return text;
}

int load_source(const CliPath& given, LoadedSource* loaded) {
  if (!given.nameable) return fail(given, TEXT_PATH_NOT_SJIS, CLI_NOT_FOUND);
  CliPath source = given;
  int16_t version = identify_driver(given.sjis.c_str());
  if (version == DRIVER_UNKNOWN) {
    if (const int status = image_driver(given, &source, &version); status != CLI_OK) return status;
  }
  const char* path = source.sjis.c_str();
  if (version >= 0) {
    if (load_driver_data(path, version) != DRIVER_OK) return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
    *loaded = LoadedSource{true, version};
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
  switch (read_data_file(path)) {
    case DATA_OK:
      break;
    case DATA_SKIPPED_ERRORS:
      report(source, read_errors_text(TEXT_READ_ERRORS));
      break;
    default:
      return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
  }
  *loaded = LoadedSource{false, -1};
  return CLI_OK;
}
