// kanatune with arguments: one command on the same operations as the menu,
// without the screen.
#ifndef KANATUNE_CLI_CLI_H_
#define KANATUNE_CLI_CLI_H_

#include <string>

// Runs the command that argv names and returns the exit status (CliStatus).
// Never touches the terminal.
int run_command_line(int argc, const char* const* argv);

// kanatune FILE: whether the one argument is a file to open on the screens
// (an existing host file, or IMAGE::PATH) rather than a command; a command
// name wins over a file of that name.
bool names_file_for_screens(int argc, const char* const* argv);
// That argument in the Shift-JIS the file services take, in the locale the
// screens have set; false when it cannot be named so.
bool file_for_screens(const char* given, std::string* sjis);

#endif  // KANATUNE_CLI_CLI_H_
