// kanatune: without arguments the program on the terminal machine; with
// them one command on the same operations, without the screen.
#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "custom/custom_data.h"
#include "app/main_menu.h"
#include "machine/machine.h"
#include "terminal/terminal_machine.h"

namespace {

// The full screen could not start (no terminal, one that cannot show it):
// a status of its own, apart from those of the commands.
constexpr int kRefusedStatus = 8;

}  // namespace

int main(int argc, char** argv) {
  const bool open_file = names_file_for_screens(argc, argv);
  if (argc > 1 && !open_file) return run_command_line(argc, argv);
  std::string error;
  Machine* terminal = open_terminal_machine(error, [] { return unsaved_changes != 0; });
  if (!terminal) {
    std::fputs(error.c_str(), stderr);
    return kRefusedStatus;
  }
  install_machine(terminal);
  std::string file;
  if (open_file && !file_for_screens(argv[1], &file)) file.clear();
  if (open_file) kanatune_main_with_file(file.c_str());
  kanatune_main();
}
