// kanatune convert: the customization of one file written into another, a
// driver patched in place or a data file replaced whole.
#ifndef KANATUNE_CLI_CLI_CONVERT_H_
#define KANATUNE_CLI_CLI_CONVERT_H_

#include "cli/cli_output.h"

#include <vector>

// How convert and set write a target.
struct WriteOptions {
  bool force = false;    // replace a data file there
  bool dry_run = false;  // print what would change, as diff does, and write nothing
  bool verbose = false;  // name each target written
  bool json = false;     // one object per target with its status
  bool backup = false;   // the old file kept first (cli_backup)
  bool lenient = false;
  bool heading = false;  // a dry run's changes headed "==> NAME <==", as show heads several files  // a data file read with faulty lines skipped, as the menu reads it
};

// The customization of source into every target, each all or nothing,
// whatever became of those before; the status is the worst.
int convert_command(const CliPath& source, const std::vector<CliPath>& targets, const WriteOptions& options);
int convert_command(const CliPath& source, const CliPath* targets, size_t count, const WriteOptions& options);
// One target, as convert SRC DST.
int convert_command(const CliPath& source, const CliPath& target, bool force);

// custom_data into target, as convert writes it: a driver of a known build
// patched, a data file replaced (with options.force), a new name made a
// data file. With options.dry_run, what would change is printed instead
// and the status is CLI_OK or CLI_DIFFERENT. The note, when note_from is
// given, is copied from there (note_path names it).
struct DataSource;
int write_customization(const CliPath& target, const WriteOptions& options, const CliPath* note_path = nullptr,
                        DataSource* note_from = nullptr);

// What one target came to, for --verbose and --json after a write.
int report_target(const CliPath& target, int status, const WriteOptions& options);

#endif  // KANATUNE_CLI_CLI_CONVERT_H_
