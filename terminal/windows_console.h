// What only the Windows console has.
#ifndef KANATUNE_TERMINAL_WINDOWS_CONSOLE_H_
#define KANATUNE_TERMINAL_WINDOWS_CONSOLE_H_

// Started from Explorer (by a double-click, a file dropped on it, "Open
// with"), the program is the only process on its console, whose window
// closes with it: it asks for a key first, so that what it said stays.
void windows_wait_if_alone();

// What the console's handler does when the program is ended from outside
// (CTRL+C, CTRL+BREAK, the window closed): gives the console back its
// screen buffer and modes, and leaves the ending to the next handler (0).
int windows_console_ending(unsigned long event);

// Standard output and error that are the console take UTF-8 and show it
// as the console's own text (WriteConsoleW), whatever its code page; from
// the start of main to windows_console_text_end, which the end of the
// process calls too.
void windows_console_text_start();
void windows_console_text_end();

#endif  // KANATUNE_TERMINAL_WINDOWS_CONSOLE_H_
