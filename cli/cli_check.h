// kanatune check: every line of a data file that the reader skips, with
// its number and the reason.
#ifndef KANATUNE_CLI_CLI_CHECK_H_
#define KANATUNE_CLI_CLI_CHECK_H_

#include "cli/cli_output.h"

int check_command(const CliPath& file);

#endif  // KANATUNE_CLI_CLI_CHECK_H_
