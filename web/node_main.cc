// kanatune built for node: the command line alone, on the host's files. The
// screen needs a terminal or the web page.
#include <cstdio>

#include "cli/cli.h"

int main(int argc, char** argv) {
  if (argc > 1) return run_command_line(argc, argv);
  std::fputs(
      "kanatune: this build runs the commands only (kanatune --help); "
      "the screen is in the web page\n",
      stderr);
  return 1;
}
