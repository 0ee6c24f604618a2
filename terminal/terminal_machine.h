// The machine kanatune runs on in a real terminal: the text VRAM drawn on
// the controlling terminal, its keys read as the PC-9801 keyboard BIOS and
// the MS-DOS console would deliver them, and the terminal handed back as it
// was, however the process ends.
#ifndef KANATUNE_TERMINAL_TERMINAL_MACHINE_H_
#define KANATUNE_TERMINAL_TERMINAL_MACHINE_H_

#include <string>

#include "machine/machine.h"

// Opens the controlling terminal and returns the machine, or nullptr with
// one clear line for standard error in error (in Japanese, in the
// terminal's character set, where the locale can show it). While the
// window is too small to show the screen, CTRL+C leaves: at once, or after
// a question where unsaved says there are changes not written anywhere.
Machine* open_terminal_machine(std::string& error, bool (*unsaved)() = nullptr);

#endif  // KANATUNE_TERMINAL_TERMINAL_MACHINE_H_
