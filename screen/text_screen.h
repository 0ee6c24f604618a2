// The text screen layer: Shift-JIS text and attributes written straight into
// the PC-9801 text VRAM, the fixed message and guide rows, and whole-screen
// save and restore.
#ifndef KANATUNE_SCREEN_TEXT_SCREEN_H_
#define KANATUNE_SCREEN_TEXT_SCREEN_H_

#include <cstddef>
#include <cstdint>

// The PC-9801 text attribute: colour in bits 7..5 (G R B), underline bit 3,
// reverse bit 2, blink bit 1, visible bit 0.
using TextAttr = uint8_t;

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
TextAttr fill_attr(TextAttr attr, int16_t count);
void clear_screen();
void clear_to_eol();
void erase_back();

// A saved screen, or nullptr when memory was short.
struct ScreenSave;
ScreenSave* save_screen();
void restore_screen(ScreenSave* block);
// Where save_screen takes its blocks from (malloc's contract: nullptr when
// short; restore_screen gives them back with free). Replaceable, so that a
// short heap can be brought about.
extern void* (*screen_save_alloc)(std::size_t size);

void show_message(const char* text);
void show_guide(const char* text);

// Back to the state at program start (position 0,0, attribute 225, no lead
// byte pending). For the tests, which run the program many times.
void reset_text_screen();

#endif  // KANATUNE_SCREEN_TEXT_SCREEN_H_
