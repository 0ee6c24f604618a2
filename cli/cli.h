// kanatune with arguments: one command on the same operations as the menu,
// without the screen.
#ifndef KANATUNE_CLI_CLI_H_
#define KANATUNE_CLI_CLI_H_

// Runs the command that argv names and returns the exit status (CliStatus).
// Never touches the terminal.
int run_command_line(int argc, const char* const* argv);

#endif  // KANATUNE_CLI_CLI_H_
