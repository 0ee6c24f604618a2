// --backup: the old file kept before the first byte of it changes, as
// NAME~ beside a host file (GNU cp's simple backup) and as NAME.BAK beside
// a file in a disk image, where names are 8.3.
#ifndef KANATUNE_CLI_CLI_BACKUP_H_
#define KANATUNE_CLI_CLI_BACKUP_H_

#include <string>

#include "cli/cli_output.h"

// The backup's name (Shift-JIS) for the file at sjis_path.
std::string backup_name(const std::string& sjis_path);

// Copies the file's bytes to its backup, all or nothing, replacing an
// older backup. CLI_OK, or the status of a failure already reported (the
// file itself then not to be written).
int keep_backup(const CliPath& file);

#endif  // KANATUNE_CLI_CLI_BACKUP_H_
