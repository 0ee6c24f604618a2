// kanatune diff: what differs between two drivers or data files, one line
// per setting, function and colour as "NAME: OLD -> NEW", then the notes'
// differences as a unified diff of their lines.
#ifndef KANATUNE_CLI_CLI_DIFF_H_
#define KANATUNE_CLI_CLI_DIFF_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_output.h"
#include "custom/custom_data.h"
#include "custom/name_tables.h"

// Exit status: CLI_OK when equal, CLI_DIFFERENT when not, else the status
// of the failure already reported.
constexpr int CLI_DIFFERENT = 1;
// -q: only whether they differ, as diff -q says it; --json: one object.
struct DiffOptions {
  bool quiet = false;
  bool json = false;
};
int diff_command(const CliPath& a, const CliPath& b, const DiffOptions& options = {});

// What one file holds, kept while another is read or changed.
struct Snapshot {
  uint8_t modes[MODE_COUNT];
  KeyCode keys[FUNCTION_COUNT];
  TextAttr colors[COLOR_COUNT];
  std::string note;
};
// custom_data as it is, the note kept there too.
Snapshot record_snapshot();
// custom_data as it is; its note is then discarded.
Snapshot take_snapshot();
// custom_data becomes what the snapshot holds, its note included; false
// when memory for the note ran out.
bool restore_snapshot(const Snapshot& s);

// What diff prints of now against old: the changed settings, functions and
// colours in Shift-JIS, then the notes' unified diff headed by the names
// (in the locale's set already). Empty when they are equal.
struct Changes {
  std::string fields;  // Shift-JIS
  std::string notes;   // in the locale's set, headers included
  bool empty() const { return fields.empty() && notes.empty(); }
};
Changes snapshot_changes(const Snapshot& old, const Snapshot& now, const std::string& old_name,
                         const std::string& new_name);
// Prints them; CLI_OK when there is none, CLI_DIFFERENT when there are, or
// CLI_WRITE_FAILED.
int print_changes(const Changes& changes);

// The lines of b against those of a as a unified diff (3 lines of context)
// without its two header lines, handed to write a piece at a time, each
// ending with a line; nothing when they are equal. Throws std::bad_alloc
// when memory runs out.
void write_unified_diff(std::string_view a, std::string_view b,
                        const std::function<void(const std::string&)>& write);
// The same as one string.
std::string unified_diff(const std::vector<std::string>& a, const std::vector<std::string>& b);

#endif  // KANATUNE_CLI_CLI_DIFF_H_
