// kanatune: the program on the terminal machine. Command-line arguments are
// ignored, as they always were.
#include <cstdio>
#include <string>

#include "app/main_menu.h"
#include "host/machine.h"
#include "host/terminal_machine.h"

int main() {
  std::string error;
  Machine* terminal = open_terminal_machine(error);
  if (!terminal) {
    std::fputs(error.c_str(), stderr);
    return 1;
  }
  install_machine(terminal);
  kanatune_main();
}
