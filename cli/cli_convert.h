// kanatune convert: the customization of one file written into another, a
// driver patched in place or a data file replaced whole.
#ifndef KANATUNE_CLI_CLI_CONVERT_H_
#define KANATUNE_CLI_CLI_CONVERT_H_

#include "cli/cli_output.h"

int convert_command(const CliPath& source, const CliPath& target, bool force);

#endif  // KANATUNE_CLI_CLI_CONVERT_H_
