// The title screen, the main menu and the exit entry.
#ifndef KANATUNE_APP_MAIN_MENU_H_
#define KANATUNE_APP_MAIN_MENU_H_

#include <cstdint>

struct MenuEntry {
  int16_t row;   // relative to the menu area; drawn on screen row row + 3
  int16_t up;    // entry selected by up and left
  int16_t down;  // entry selected by down and right
  const char* label;  // 28 columns
  void (*handler)();
};

constexpr int MENU_ENTRIES = 8;
constexpr int MENU_EXIT = 7;
constexpr int MENU_COLUMN = 20;
constexpr int MENU_LABEL_WIDTH = 28;

extern const MenuEntry main_menu[MENU_ENTRIES];
extern int16_t saved_lines;

// Start-up: console prepared, defaults loaded, then the menu; never returns.
[[noreturn]] void kanatune_main();
// The same with a file (Shift-JIS) read first as the read entries would
// read it, a driver or an image's one driver, else a data file: its message
// on the menu and its name in the prompts.
[[noreturn]] void kanatune_main_with_file(const char* start_file);

void draw_title(int count);
[[noreturn]] void main_menu_loop();
// Returns only when the user declines to leave.
void exit_command();

#endif  // KANATUNE_APP_MAIN_MENU_H_
