// Running a file command of the main menu on the scripted machine, as the
// user would: a path typed into its prompt, the command to its end.
#ifndef KANATUNE_TESTING_COMMANDS_H_
#define KANATUNE_TESTING_COMMANDS_H_

#include <string>

#include "testing/scripted_machine.h"

// The prompt offers the last path of its kind, held in buffer; the user
// types path in its place and RET.
void type_path(ScriptedMachine& m, char* buffer, const std::string& path);

// Whether rows 18 to 20, the prompt box, are blank.
bool prompt_box_blank();

// Runs the command; it must return, neither waiting for more input nor
// leaving input unused, with the prompt box cleared.
void run_command(ScriptedMachine& m, void (*command)());

#endif  // KANATUNE_TESTING_COMMANDS_H_
