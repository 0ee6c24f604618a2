// The one customization record the program edits, its defaults (the
// "standard settings") and the flag that guards unsaved changes.
#ifndef KANATUNE_CUSTOM_CUSTOM_DATA_H_
#define KANATUNE_CUSTOM_CUSTOM_DATA_H_

#include <cstddef>
#include <cstdint>

#include "custom/text_attr.h"

// Low byte: base-key number 0..64 (0 none); high byte: the modifier, in the
// bit positions of the PC-9801 shift-status byte. 0 means no key.
using KeyCode = uint16_t;
constexpr KeyCode MOD_SHIFT = 0x0100;
constexpr KeyCode MOD_GRPH = 0x0800;
constexpr KeyCode MOD_CTRL = 0x1000;

constexpr int MODE_COUNT = 8;
constexpr int FUNCTION_COUNT = 45;
constexpr int COLOR_COUNT = 8;

// The note of a data file: its lines, each ended by LF, NUL after the text.
// No note is no block at all.
struct NoteText {
  char* text;
  size_t length;
  size_t capacity;
};

struct CustomData {
  uint8_t modes[MODE_COUNT];    // the driver's own byte of the chosen option
  KeyCode keys[FUNCTION_COUNT];
  TextAttr colors[COLOR_COUNT];
  NoteText note;
};

extern CustomData custom_data;
extern int16_t unsaved_changes;

extern const uint8_t default_modes[6];
extern const KeyCode default_keys[FUNCTION_COUNT];
extern const TextAttr default_colors[COLOR_COUNT];

// Modes 0, 1 and 2 are the bit groups 0x10, 0x06 and 0x01 of one driver
// byte; the other bits belong to no mode.
void split_mode_flags(uint8_t flags, uint8_t out[3]);
uint8_t join_mode_flags(const uint8_t modes[3]);

void reset_defaults();
void reset_colors();
void reset_modes();
void reset_keys();

// Frees the note and makes it empty.
void discard_note();

#endif  // KANATUNE_CUSTOM_CUSTOM_DATA_H_
