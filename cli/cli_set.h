// kanatune set and get: fields of a driver or a data file changed in place
// or printed, without the screens; a key only as the key picker would let
// it be chosen.
#ifndef KANATUNE_CLI_CLI_SET_H_
#define KANATUNE_CLI_CLI_SET_H_

#include <string>
#include <vector>

#include "cli/cli_convert.h"
#include "cli/cli_fields.h"

// One NAME=VALUE, as understood.
struct FieldChange {
  std::string given;  // as typed, in the locale's set
  Field field;
  uint16_t value;
};

// Each "NAME=VALUE" understood into changes; a usage error already
// reported (CLI_USAGE) for one that is not.
int parse_changes(const std::vector<std::string>& given, std::vector<FieldChange>* changes);

// The changes into each target in turn, each all or nothing; a refused
// key writes nothing into that target and is CLI_REFUSED with the
// picker's own message. The status is the worst.
int set_command(const std::vector<CliPath>& targets, const std::vector<FieldChange>& changes,
                const WriteOptions& options);

// The fields of file, one a line as show prints them, or one JSON object.
int get_command(const CliPath& file, const std::vector<std::string>& names, bool json);

#endif  // KANATUNE_CLI_CLI_SET_H_
