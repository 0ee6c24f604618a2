#include "machine/machine.h"

#include <cstdio>
#include <cstdlib>

namespace {
Machine* installed;
}

void install_machine(Machine* m) { installed = m; }

Machine& machine() {
  if (!installed) {
    std::fputs("kanatune: no machine installed\n", stderr);
    std::abort();
  }
  return *installed;
}
