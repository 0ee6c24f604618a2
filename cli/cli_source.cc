#include "cli/cli_source.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "cli/cli_image.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "dos/dos_error.h"
#include "dos/dos_stream.h"
#include "sysfile/driver_reader.h"
#include "files/dos_file.h"
#include "sysfile/driver_versions.h"
#include "text/sjis.h"
#include "text/sjis_codec.h"
#include "text/sjis_scan.h"
#include "terminal/term_locale.h"

namespace {

std::string faulty_name;

// As check lists a line, on standard error: the output may be the target.
void report_fault(uint32_t line_number, DataFault fault) {
  if (fault == FAULT_UNKNOWN_SECTION && line_number == 1) return;
  const std::string line = faulty_name + ":" + std::to_string(line_number) + ": " + in_locale(fault_text(fault)) + "\n";
  std::fputs(line.c_str(), stderr);
}

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr char kHeader[] = "[KANATUNE";

// The faulty lines a read met while it may yet be read again as UTF-8.
constexpr size_t kHeldFaults = 65536;
std::vector<std::pair<uint32_t, DataFault>> held_faults;
bool held_faults_dropped = false;
DataFaultObserver held_faults_list = nullptr;

void hold_fault(uint32_t line_number, DataFault fault) {
  if (!held_faults_list) return;
  if (held_faults.size() < kHeldFaults) {
    held_faults.emplace_back(line_number, fault);
  } else {
    held_faults_dropped = true;
  }
}

enum class Sniff { other, data_file, failed };

bool begins_as_data_file(const char* path, bool* bom, bool* failed) {
  *failed = false;
  const int handle = dos_open(path, OpenMode::read);
  if (handle < 0) return false;
  char head[sizeof kBom - 1 + sizeof kHeader - 1];
  const long got = dos_read(handle, head, sizeof head);
  dos_close(handle);
  if (got < 0) {
    *failed = true;
    return false;
  }
  const std::string start(head, static_cast<size_t>(got));
  *bom = start.compare(0, 3, kBom) == 0;
  return start.compare(*bom ? 3 : 0, sizeof kHeader - 1, kHeader) == 0;
}

// The whole file, when it begins as a data file does, after a byte-order
// mark or not. A file that cannot be opened is left for the reader to
// report.
Sniff data_file_bytes(const char* path, std::string* bytes) {
  const int handle = dos_open(path, OpenMode::read);
  if (handle < 0) return Sniff::other;
  char head[sizeof kBom - 1 + sizeof kHeader - 1];
  const long got = dos_read(handle, head, sizeof head);
  if (got < 0) {
    dos_close(handle);
    return Sniff::failed;
  }
  const std::string start(head, static_cast<size_t>(got));
  const size_t skip = start.compare(0, 3, kBom) == 0 ? 3 : 0;
  if (start.compare(skip, sizeof kHeader - 1, kHeader) != 0) {
    dos_close(handle);
    return Sniff::other;
  }
  // Shift-JIS as it is written is read as it is, without holding it: a
  // note may be many megabytes.
  if (skip == 0) {
    SjisScan scan;
    bool sjis = true;
    char piece[65536];
    bool ok = dos_seek(handle, 0);
    for (long n; ok && sjis && (n = dos_read(handle, piece, sizeof piece)) != 0;) {
      if (n < 0) ok = false;
      if (ok) sjis = sjis_scan_goes_on(&scan, piece, static_cast<size_t>(n));
    }
    if (!ok || (sjis && !scan.trail) || !scan.high) {
      dos_close(handle);
      return ok ? Sniff::other : Sniff::failed;
    }
  }
  const long size = dos_file_size(handle);
  bool ok = size >= 0 && dos_seek(handle, 0);
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    ok = dos_read_exact(handle, bytes->data(), bytes->size());
  }
  dos_close(handle);
  return ok ? Sniff::data_file : Sniff::failed;
}

}  // namespace

bool read_at_once(const std::string& path) {
  bool bom = false, failed = false;
  const bool data_file = begins_as_data_file(path.c_str(), &bom, &failed);
  dos_clear_error();
  return data_file && !bom;
}

void hold_faults(DataFaultObserver list) {
  held_faults.clear();
  held_faults_dropped = false;
  held_faults_list = list;
  data_fault_observer = hold_fault;
}

bool read_stands(const SjisSeen& seen) {
  data_fault_observer = nullptr;
  if (seen.known && (seen.sjis || !seen.high)) return true;
  std::vector<std::pair<uint32_t, DataFault>>().swap(held_faults);
  return false;
}

bool lines_held_listed() {
  std::vector<std::pair<uint32_t, DataFault>> faults;
  faults.swap(held_faults);
  if (held_faults_dropped) return false;
  if (held_faults_list) {
    for (const auto& [line_number, fault] : faults) held_faults_list(line_number, fault);
  }
  return true;
}

namespace {

std::string stream_note_reason() { return in_locale(translated(dos_stream_hold_reason())); }

std::string stream_driver_reason() {
  return in_locale(translated(N_("longer than any driver of a known build")));
}

}  // namespace

std::string read_errors_text(CliText format) {
  char text[256];
  // The format must take two ints, the count and then the line.
  std::snprintf(text, sizeof text, cli_text(format), static_cast<int>(error_count),
                static_cast<int>(first_error_line));
  return text;
}

std::string too_short_reason(int16_t version) {
  // An empty result leaves the system's own reason to be shown.
  if (dos_extended_error() != 0) return {};
  char text[128];
  std::snprintf(text, sizeof text, cli_text(TEXT_TOO_SHORT),
                driver_versions[version].display_name);
  // Converted here because a reason is expected in the locale's set, while read_errors_text stays
  // in Shift-JIS for report to convert.
  return in_locale(text);
}

int readable_path(const CliPath& source, std::string* path) {
  dos_clear_error();  // no reason of a file before
  if (!source.nameable) return fail(source, TEXT_PATH_NOT_SJIS, CLI_NOT_FOUND);
  *path = source.sjis;
  // A pipe gives its bytes once, but loading opens the path several times, so the stream is held
  // first.
  if (source.standard || dos_names_stream(source.sjis.c_str())) {
    if (!dos_hold_stream(source.standard ? nullptr : source.sjis.c_str(), path)) {
      return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
    }
  }
  return CLI_OK;
}

int hold_utf8_data_file(const CliPath& source, std::string* path, bool* utf8) {
  // Any editor of today saves UTF-8: such a data file is read as it was meant.
  std::string bytes;
  switch (data_file_bytes(path->c_str(), &bytes)) {
    case Sniff::other:
      dos_clear_error();
      return CLI_OK;
    case Sniff::failed:
      return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
    default:
      break;
  }
  const bool bom = bytes.compare(0, 3, kBom) == 0;
  std::string text;
  // No Shift-JIS, and no UTF-8 either: the reader tells what is wrong.
  if (!bom && !utf8_to_sjis(bytes, &text)) return CLI_OK;
  if (bom && !utf8_to_sjis(std::string_view(bytes).substr(3), &text)) {
    return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED, in_locale(cli_text(TEXT_NOT_IN_SJIS)));
  }
  if (!dos_hold_bytes(text, path)) return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
  *utf8 = true;
  return CLI_OK;
}

int load_source(const CliPath& given, LoadedSource* loaded, DataSource** note_left, bool refuse_faults,
                bool at_once_allowed) {
  std::string held;
  bool utf8 = false;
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
  if (source.sjis != given.sjis) held = source.sjis;
  const char* path = held.c_str();
  // A stream that begins as a driver is one only if it ends as one may.
  if (held_stream && identify_driver(path) >= 0) {
    const int kept = dos_keep_stream(held, DRIVER_SIZE_LIMIT);
    if (kept < 0) return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
    if (kept == 0) return fail(source, TEXT_NOT_DRIVER_OR_DATA, CLI_WRONG_KIND, stream_driver_reason());
  }
  // Identified and read through one open: another file put in its place
  // meanwhile is not read as the build of this one.
  if (version != DRIVER_NOT_FOUND && read_driver(path, &version) == DRIVER_OK) {
    *loaded = LoadedSource{true, version, held};
    return CLI_OK;
  }
  if (version >= 0) return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED, too_short_reason(version));
  if (version == DRIVER_NOT_FOUND) return fail(source, TEXT_FILE_NOT_FOUND, CLI_NOT_FOUND);
  if (version == DRIVER_FILE_FAILED) return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
  // A stream is read once, as it comes: it is taken as Shift-JIS.
  const bool at_once = !held_stream && note_left && at_once_allowed && read_at_once(held);
  if (!held_stream && !at_once) {
    if (const int held_utf8 = hold_utf8_data_file(source, &held, &utf8); held_utf8 != CLI_OK) return held_utf8;
    path = held.c_str();
  }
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
  if (refuse_faults) {
    faulty_name = source.name;
    data_fault_observer = report_fault;
  }
  // A stream's note goes from it to the target as it comes, the rest read
  // on the way: it is read when written.
  if (note_left && held_stream) {
    data_fault_observer = nullptr;
    if (open_stream_source(path, note_left) != DATA_OK) return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
    *loaded = LoadedSource{false, -1, held};
    return CLI_OK;
  }
  int16_t read;
  if (at_once) {
    const CustomData before = custom_data;
    const DataFaultObserver list = data_fault_observer;
    hold_faults(list);
    SjisSeen seen;
    read = open_data_source(path, note_left, &seen);
    const bool stands = read_stands(seen);
    if (!stands || !lines_held_listed()) {
      close_data_source(*note_left);
      *note_left = nullptr;
      custom_data = before;
      // Not Shift-JIS after all: as if it had been looked through first.
      if (!stands) return load_source(given, loaded, note_left, refuse_faults, false);
      // Too many faulty lines to hold: read again to list them.
      data_fault_observer = list;
      read = open_data_source(path, note_left);
    }
  } else {
    read = note_left     ? open_data_source(path, note_left)
           : held_stream ? read_data_file(path, kStreamHoldLimit)
                         : read_data_file(path);
  }
  data_fault_observer = nullptr;
  switch (read) {
    case DATA_OK:
      break;
    case DATA_SKIPPED_ERRORS:
      if (refuse_faults) {
        if (note_left) {
          close_data_source(*note_left);
          *note_left = nullptr;
        }
        discard_note();
        report(source, read_errors_text(TEXT_FAULTY_REFUSED));
        return CLI_REFUSED;
      }
      report(source, read_errors_text(TEXT_READ_ERRORS));
      break;
    case DATA_TOO_LARGE:
      return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED, stream_note_reason());
    default:
      return fail(source, TEXT_READ_FAILED, CLI_READ_FAILED);
  }
  *loaded = LoadedSource{false, -1, held, utf8};
  return CLI_OK;
}
