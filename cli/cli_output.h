// What every command of the command-line mode shares: its locale, the exit
// statuses, the paths it was given, its one-line failure reports and its
// output.
#ifndef KANATUNE_CLI_CLI_OUTPUT_H_
#define KANATUNE_CLI_CLI_OUTPUT_H_

#include <string>
#include <string_view>

#include "cli/cli_messages.h"
#include "cli/command_line.h"

// Exit statuses; each failure kind has its own.
enum CliStatus : int {
  CLI_OK = 0,
  CLI_FAULTY_LINES = 1,  // check: the data file has lines the reader skips
  CLI_USAGE = 2,
  CLI_NOT_FOUND = 3,     // a file does not exist or cannot be opened
  CLI_WRONG_KIND = 4,    // neither a driver of a known build nor a data file
  CLI_READ_FAILED = 5,
  CLI_WRITE_FAILED = 6,  // DST, or the output, could not be written
  CLI_EXISTS = 7,        // DST is a data file and --force was not given
  CLI_NO_SCREEN = 8,     // the full screen cannot start
  CLI_REFUSED = 9,       // a change was refused: a key against the rules, faulty lines
};

extern LocaleText cli_locale;

// A path from the command line: as given, as messages name it, and in the
// Shift-JIS of the file services (empty when it cannot be named so). "-" is
// standard input, or standard output where a file is written.
struct CliPath {
  std::string given;
  std::string name;  // in the locale's set, safe to show
  std::string sjis;
  bool nameable;
  bool standard;     // "-"
};
CliPath cli_path(const char* given, bool written = false);

// Shift-JIS text in the locale's set.
std::string in_locale(const std::string& sjis_text);
// Text from the command line as it may be shown: control characters as "?".
std::string shown(const std::string& given);

// "kanatune: " and the text (in the locale's set) as one line on standard
// error.
void report_line(const std::string& text);
// "kanatune: PATH: text" or "kanatune: PATH: text: reason"; the text is
// Shift-JIS, the reason in the locale's set.
void report(const CliPath& path, const std::string& sjis_text, const std::string& reason = {});
void report(const CliPath& path, CliText text);
// Reports and returns the status. A failure to find, read or write a file
// is followed by its reason: the system's, or the one given.
int fail(const CliPath& path, CliText text, int status, const std::string& reason = {});
// A target that could not be read before it was written: a write failure
// when another program holds it (it is the write that cannot be made), a
// read failure otherwise.
int fail_target_unread(const CliPath& path);
// Why the last file service failed, in the locale's set; empty when it
// gave no reason (the file ended early, or nothing failed).
std::string file_error_reason();
// The same where memory has run out: the report needs none.
int fail_without_memory(const CliPath& path, CliText text, int status);
// Reports a usage error (text in the locale's set) with the pointer to
// --help, and returns CLI_USAGE.
int usage_error(const std::string& text);

// Shift-JIS text to standard output in the locale's set, converted and
// written a piece at a time: a note of many megabytes is never held twice.
void print_sjis(std::string_view sjis_text);
// Bytes already in the locale's set to standard output.
void print_locale(const std::string& text);
// Flushes standard output; reports a failure and returns CLI_WRITE_FAILED,
// or returns status.
// A reader of the output that has gone is no failure to report: the status
// is then PIPE_CLOSED_STATUS, as a shell shows it for a command that SIGPIPE
// ended.
int finish_output(int status);
// Forgets a failure of standard output seen before.
void clear_output_error();
// Standard output failed for reason (an errno, or 0): reports it and returns
// CLI_WRITE_FAILED, or PIPE_CLOSED_STATUS quietly for EPIPE.
int output_failed(int reason);
// Whether the command is to end: standard output is gone.
inline bool output_gone(int status) { return status == CLI_WRITE_FAILED || status == PIPE_CLOSED_STATUS; }

#endif  // KANATUNE_CLI_CLI_OUTPUT_H_
