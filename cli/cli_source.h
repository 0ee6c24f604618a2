// Reading what a command was given, a driver or a data file, into
// CustomData, as the menu's read commands would.
#ifndef KANATUNE_CLI_CLI_SOURCE_H_
#define KANATUNE_CLI_CLI_SOURCE_H_

#include <cstdint>
#include <string>

#include "cli/cli_output.h"
#include "datafile/data_reader.h"

struct DataSource;

struct LoadedSource {
  bool is_driver;
  int16_t version;   // the build, for a driver
  std::string path;  // what the file services read: the file, or the stream held
  bool utf8 = false;  // a data file read as UTF-8
};

// The path the file services read for source: the file itself, or
// standard input or a pipe held whole first. CLI_OK, or the status of a
// failure already reported.
int readable_path(const CliPath& source, std::string* path);
// Where *path is a data file in UTF-8 (with a byte-order mark, or valid
// UTF-8 and no valid Shift-JIS), *path becomes the file held converted to
// Shift-JIS and *utf8 is set. CLI_OK, or the status of a failure reported.
int hold_utf8_data_file(const CliPath& source, std::string* path, bool* utf8);

// A file that begins as a data file in Shift-JIS does (no byte-order mark)
// need not be looked through by hold_utf8_data_file first: it is read at
// once, its faulty lines held back (hold_faults) until the read has seen
// every byte. Where it saw Shift-JIS or ASCII alone, which is where
// hold_utf8_data_file would have changed nothing, the read stands and the
// lines held go to list (lines_held_listed); else it is read again after
// hold_utf8_data_file. Lines past a bound are not held: then the read is
// done again with list (lines_held_listed says so).
bool read_at_once(const std::string& path);
void hold_faults(DataFaultObserver list);
bool read_stands(const SjisSeen& seen);
bool lines_held_listed();

// Identifies the file, then reads a driver of a known build through the
// same open (read_driver) or a data file with read_data_file into custom_data. A
// data file with skipped lines is read all the same, as the menu reads it,
// and the menu's message about them goes to standard error. Returns CLI_OK,
// or the status of a failure already reported. Given note_left, a data
// file's note is left in the file, which is kept open there
// (open_data_source) until the caller closes it.
// With refuse_faults, a data file with faulty lines is not taken: each
// line goes to standard error as check lists it, then one line that sums
// them up, and the status is CLI_REFUSED.
// A data file on the disk whose note is left is read at once (read_at_once)
// unless at_once_allowed is false.
int load_source(const CliPath& source, LoadedSource* loaded, DataSource** note_left = nullptr,
                bool refuse_faults = false, bool at_once_allowed = true);

// "too short for BUILD" when the last file service failed without a reason
// of the system's: the driver ended before the build's blocks.
std::string too_short_reason(int16_t version);

// The menu's composed message about skipped lines, with error_count and
// first_error_line, from a format of cli_messages.
std::string read_errors_text(CliText format);

#endif  // KANATUNE_CLI_CLI_SOURCE_H_
