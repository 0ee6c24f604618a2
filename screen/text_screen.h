// The text screen layer: Shift-JIS text and attributes written straight into
// the PC-9801 text VRAM, the fixed message and guide rows, and whole-screen
// save and restore.
#ifndef KANATUNE_SCREEN_TEXT_SCREEN_H_
#define KANATUNE_SCREEN_TEXT_SCREEN_H_

#include <cstdint>

#include "custom/text_attr.h"

constexpr TextAttr ATTR_BLUE = 33;
constexpr TextAttr ATTR_RED = 65;
constexpr TextAttr ATTR_PURPLE = 97;
constexpr TextAttr ATTR_GREEN = 129;
constexpr TextAttr ATTR_LIGHT_BLUE = 161;
constexpr TextAttr ATTR_YELLOW = 193;
constexpr TextAttr ATTR_WHITE = 225;
constexpr TextAttr ATTR_SELECTED = 197;      // yellow, reverse
constexpr TextAttr ATTR_SET = 165;           // light blue, reverse
constexpr TextAttr ATTR_RUNNING = 101;       // purple, reverse
constexpr TextAttr ATTR_EDIT_CURSOR = 133;   // green, reverse

// Screen geometry shared by every screen. Rows 0..23 only are drawn.
constexpr int TITLE_ROW = 0;
constexpr int MESSAGE_ROW = 21;
constexpr int SEPARATOR_ROW = 22;
constexpr int GUIDE_ROW = 23;
constexpr int LAYOUT_ROWS = 24;
constexpr int SCREEN_COLUMNS = 80;

void locate(int16_t row, int16_t col);
void move_by(int16_t rows, int16_t cols);
int16_t get_col();
int16_t get_row();
void set_attr(TextAttr attr);
void put_char(uint8_t byte);
void put_string(const char* text);
void put_padded(const char* text, int16_t width);
// Writes the character, a line character mostly, count times.
void put_repeated(const char* character, int count);
TextAttr fill_attr(TextAttr attr, int16_t count);
void clear_screen();
void clear_to_eol();
void erase_back();

// A saved screen, or nullptr when memory was short.
struct ScreenSave;
ScreenSave* save_screen();
void restore_screen(ScreenSave* block);

void show_message(const char* text);
void show_guide(const char* text);

#endif  // KANATUNE_SCREEN_TEXT_SCREEN_H_
