// kanatune check: every line of a data file that the reader skips, with
// its number and the reason.
#ifndef KANATUNE_CLI_CLI_CHECK_H_
#define KANATUNE_CLI_CLI_CHECK_H_

#include "cli/cli_output.h"

// With json, each faulty line is one object on standard output:
// {"file": FILE, "line": N, "reason": the reason in English}.
int check_command(const CliPath& file, bool json = false);

#endif  // KANATUNE_CLI_CLI_CHECK_H_
