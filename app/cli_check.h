// kanatune check: every line of a data file that the reader skips, with
// its number and the reason.
#ifndef KANATUNE_APP_CLI_CHECK_H_
#define KANATUNE_APP_CLI_CHECK_H_

#include "app/cli_output.h"

int check_command(const CliPath& file);

#endif  // KANATUNE_APP_CLI_CHECK_H_
