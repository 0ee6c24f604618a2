// What only the Windows console has.
#ifndef KANATUNE_TERMINAL_WINDOWS_CONSOLE_H_
#define KANATUNE_TERMINAL_WINDOWS_CONSOLE_H_

// Started from Explorer (by a double-click, a file dropped on it, "Open
// with"), the program is the only process on its console, whose window
// closes with it: it asks for a key first, so that what it said stays.
void windows_wait_if_alone();

#endif  // KANATUNE_TERMINAL_WINDOWS_CONSOLE_H_
