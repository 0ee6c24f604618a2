// kanatune in a web page: the program of the terminal, on the web machine.
#include "app/main_menu.h"
#include "dos/file_system.h"
#include "machine/machine.h"
#include "web/web_files.h"
#include "web/web_machine.h"

int main() {
  install_machine(open_web_machine());
  install_file_system(web_files());
  kanatune_main();
}
