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

// Exit status: CLI_OK when equal, CLI_DIFFERENT when not, else the status
// of the failure already reported.
constexpr int CLI_DIFFERENT = 1;
int diff_command(const CliPath& a, const CliPath& b);

// The lines of b against those of a as a unified diff (3 lines of context)
// without its two header lines, handed to write a piece at a time, each
// ending with a line; nothing when they are equal. Throws std::bad_alloc
// when memory runs out.
void write_unified_diff(std::string_view a, std::string_view b,
                        const std::function<void(const std::string&)>& write);
// The same as one string.
std::string unified_diff(const std::vector<std::string>& a, const std::vector<std::string>& b);

#endif  // KANATUNE_CLI_CLI_DIFF_H_
