// The machine kanatune runs on in a web page: the text VRAM drawn on an
// xterm.js terminal of 80 x 25 cells as the terminal machine would draw it,
// its keys decoded from the sequences xterm.js sends, the program waiting
// for them without blocking the page (Asyncify). The page's script
// (web/page/kanatune.js) is the other half.
#ifndef KANATUNE_WEB_WEB_MACHINE_H_
#define KANATUNE_WEB_WEB_MACHINE_H_

#include "machine/machine.h"

Machine* open_web_machine();

#endif  // KANATUNE_WEB_WEB_MACHINE_H_
