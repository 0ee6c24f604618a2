// The constant tables that give every mode value, function, key and colour
// its Shift-JIS text and its codes. Their order is the order of the fields
// of CustomData; the index into base_keys is the base-key number.
#ifndef KANATUNE_CUSTOM_NAME_TABLES_H_
#define KANATUNE_CUSTOM_NAME_TABLES_H_

#include <array>
#include <cstdint>
#include <string>

#include "custom/custom_data.h"
#include "custom/text_attr.h"

struct ModeOption {
  const char* name;
  uint8_t value;  // the byte CustomData.modes holds for the option
};

struct ModeItem {
  const char* name;
  const ModeOption* options;  // in display order
  int16_t count;
};

struct BaseKey {
  const char* name;  // entry 0 is "NONE", the data file's name for no key
  uint8_t scan_code;
  uint8_t shift_code;  // 0xFF: none
  uint8_t ctrl_code;   // 0xFF: none
  uint8_t always_counted;
  uint16_t combo_class;  // the modifiers the key may not take, or COMBO_CTRL_ONLY
};

constexpr uint16_t COMBO_ANY = 0x0000;
constexpr uint16_t COMBO_NO_CTRL = 0x1000;
constexpr uint16_t COMBO_NO_GRPH = 0x0800;
constexpr uint16_t COMBO_NO_CTRL_GRPH = 0x1800;
constexpr uint16_t COMBO_CTRL_ONLY = 0x2000;

struct ColorName {
  const char* name;
  TextAttr value;  // colour bits and the visible bit
};

constexpr int BASE_KEY_COUNT = 65;  // 0..64
constexpr int COLOR_NAME_COUNT = 7;
constexpr int KEY_LABEL_SIZE = 6;

extern const ModeItem mode_items[MODE_COUNT];
extern const char* const* const mode_item_names;  // the names of mode_items, in order
extern const char* const function_names[FUNCTION_COUNT];
extern const BaseKey base_keys[BASE_KEY_COUNT];
extern const char* const* const base_key_names;  // the names of base_keys, in order
extern const char* const color_items[COLOR_COUNT];
extern const ColorName color_names[COLOR_NAME_COUNT];
extern const char* const ATTR_WORD_REVERSE;    // "反転", bit 0x04
extern const char* const ATTR_WORD_UNDERLINE;  // "下線", bit 0x08
constexpr TextAttr ATTR_BIT_REVERSE = 0x04;
constexpr TextAttr ATTR_BIT_UNDERLINE = 0x08;

// 45 labels of exactly six bytes, one after another, as the driver's label
// block holds them; no terminators.
extern const std::array<char, FUNCTION_COUNT * KEY_LABEL_SIZE> key_labels;

// Index of the entry whose text equals text byte for byte, or -1.
int16_t find_name(const char* text, const char* const* table, int16_t count);

// The option of mode item `item` that stores value, or nullptr.
const ModeOption* mode_option_for(int item, uint8_t value);
// Index of the option of mode item `item` named text, or -1.
int16_t find_mode_option(int item, const char* text);
// Index into color_names of a display colour (reverse and underline
// ignored), or -1.
int16_t color_index_for(TextAttr value);
// Index into color_names of the colour named text, or -1.
int16_t find_color_name(const char* text);
// Base-key name of the low byte of a key code ("NONE" for 0).
const char* key_name(KeyCode key);
// A code as the key screen shows it, without blanks: the modifier mark
// ("@" SHIFT, "&" GRPH, "^" CTRL, none for any other modifier) and the base
// key's name, nothing for base key 0.
std::string key_field_text(KeyCode key);

#endif  // KANATUNE_CUSTOM_NAME_TABLES_H_
