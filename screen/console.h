// The MS-DOS console of the PC-9801: cursor, line mode, function-key row,
// bell, and the raw mode of the standard handles.
#ifndef KANATUNE_SCREEN_CONSOLE_H_
#define KANATUNE_SCREEN_CONSOLE_H_

#include <cstdint>

void con_putc(uint8_t byte);
void con_puts(const char* bytes);
void beep();
// Shows what has been drawn before work that may take a while (the VRAM is
// the picture on the PC-9801; a terminal is given it now).
void present_screen();
// Moves the console cursor to the output position of the text screen.
void sync_cursor();
void set_cursor_visible(bool on);
int16_t line_count();
void set_lines(int16_t wanted);
uint16_t device_info(int handle, int subfunction, uint16_t value);
void set_raw_mode(bool on);

#endif  // KANATUNE_SCREEN_CONSOLE_H_
