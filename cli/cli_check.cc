#include "cli/cli_check.h"

#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli_json.h"
#include "cli/cli_source.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "dos/dos_error.h"
#include "dos/dos_stream.h"

namespace {

// The file's name as it is shown, and whether a line has been listed.
std::string listed_name;
bool listed_any;
bool listed_json;  // as JSON: listed_name is the file's Shift-JIS path then

// As a compiler lists them: FILE:LINE: reason, while the file is read.
void list_fault(uint32_t line_number, DataFault fault) {
  // Line 1 is the identification line, a header that opens no section.
  if (fault == FAULT_UNKNOWN_SECTION && line_number == 1) return;
  listed_any = true;
  if (listed_json) {
    nlohmann::ordered_json object;
    object["file"] = json_utf8(listed_name);
    object["line"] = line_number;
    object["reason"] = fault_text_english(fault);
    print_locale(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
    return;
  }
  print_locale(listed_name + ":" + std::to_string(line_number) + ": " +
               in_locale(fault_text(fault)) + "\n");
}

}  // namespace

namespace {

int check_file(const CliPath& file, bool json, bool at_once_allowed) {
  std::string held;
  bool utf8 = false;
  int status = readable_path(file, &held);
  // A stream is read once, as it comes: it is taken as Shift-JIS.
  const bool stream = status == CLI_OK && dos_holds_stream(held);
  const bool at_once = status == CLI_OK && !stream && at_once_allowed && read_at_once(held);
  if (status == CLI_OK && !stream && !at_once) status = hold_utf8_data_file(file, &held, &utf8);
  if (status != CLI_OK) return status;
  const char* path = held.c_str();
  dos_clear_error();
  switch (probe_data_file(path)) {
    case PROBE_DATA_FILE:
      break;
    case PROBE_NO_FILE:
      return fail(file, TEXT_DATA_FILE_NOT_FOUND, CLI_NOT_FOUND);
    case DATA_FAILED:
      return fail(file, TEXT_READ_FAILED, CLI_READ_FAILED);
    default:
      return fail(file, TEXT_NOT_A_DATA_FILE, CLI_WRONG_KIND);
  }
  listed_json = json;
  listed_name = json ? (file.standard ? std::string("-") : file.sjis) : file.name;
  listed_any = false;
  // The line numbers are the file's own, whatever it was read as.
  if (utf8 && !json) print_locale(file.name + ": " + in_locale(cli_text(TEXT_READ_AS_UTF8)) + "\n");
  int16_t read;
  if (at_once) {
    hold_faults(list_fault);
    SjisSeen seen;
    read = scan_data_file(path, &seen);
    const bool stands = read_stands(seen);
    discard_note();
    // Not Shift-JIS after all: as if it had been looked through first.
    if (!stands) return check_file(file, json, false);
    // Too many faulty lines to hold: read again to list them.
    if (!lines_held_listed()) {
      data_fault_observer = list_fault;
      read = scan_data_file(path);
    }
  } else {
    data_fault_observer = list_fault;
    read = scan_data_file(path);
  }
  data_fault_observer = nullptr;
  discard_note();

  // The list first, then the one line that sums it up.
  if (const int printed = finish_output(CLI_OK); printed != CLI_OK) return printed;
  if (read == DATA_FAILED) return fail(file, TEXT_READ_FAILED, CLI_READ_FAILED);
  if (error_count > 0) {
    report(file, read_errors_text(TEXT_CHECK_ERRORS));
    return CLI_FAULTY_LINES;
  }
  if (listed_any) return fail(file, TEXT_CHECK_SECTIONS, CLI_FAULTY_LINES);
  return CLI_OK;
}

}  // namespace

int check_command(const CliPath& file, bool json) { return check_file(file, json, true); }
