/*
 * Holds the single customization record and its defaults, and copies the defaults back by group. A
 * full reset covers colours, modes and keys but leaves the note and unsaved_changes as they were.
 */
#include "custom/custom_data.h"

#include <cstdlib>

CustomData custom_data;
int16_t unsaved_changes;

// The mode flag byte, then modes 3..7.
const uint8_t default_modes[6] = {0x06, 0x01, 0x01, 0x03, 0x00, 0x4C};

const KeyCode default_keys[FUNCTION_COUNT] = {
    0x0001, 0x0004, 0x000A, 0x000B, 0x0002, 0x0009, 0x000C, 0x0008, 0x0000,  // 00..08
    0x0006, 0x0005, 0x0000, 0x0000, 0x0000, 0x0000, 0x0003, 0x0113, 0x0115,  // 09..17
    0x0114, 0x0116, 0x0117, 0x0000, 0x0000, 0x0000, 0x0000, 0x0017, 0x0013,  // 18..26
    0x0015, 0x0014, 0x0016, 0x0000, 0x0000, 0x0106, 0x0000, 0x0000, 0x0000,  // 27..35
    0x100B, 0x100A, 0x010D, 0x0806, 0x0000, 0x0000, 0x0000, 0x0000, 0x000D,  // 36..44
};

const TextAttr default_colors[COLOR_COUNT] = {0xC1, 0xC9, 0xA1, 0xA5, 0xC5, 0xE1, 0xE1, 0xE5};

// The bits stay in place rather than being shifted down, so joining is a plain OR: 0x06 splits
// into 0x00, 0x06, 0x00.
void split_mode_flags(uint8_t flags, uint8_t out[3]) {
  out[0] = flags & 0x10;
  out[1] = flags & 0x06;
  out[2] = flags & 0x01;
}

uint8_t join_mode_flags(const uint8_t modes[3]) {
  return static_cast<uint8_t>((modes[0] & 0x10) | (modes[1] & 0x06) | (modes[2] & 0x01));
}

void reset_defaults() {
  reset_colors();
  reset_modes();
  reset_keys();
}

void reset_colors() {
  for (int i = 0; i < COLOR_COUNT; ++i) custom_data.colors[i] = default_colors[i];
}

void reset_modes() {
  split_mode_flags(default_modes[0], custom_data.modes);
  // Byte 0 packs modes 0..2, so mode 3 sits at index 1 and mode 7 at index 5.
  for (int i = 3; i < MODE_COUNT; ++i) custom_data.modes[i] = default_modes[i - 2];
}

void reset_keys() {
  for (int i = 0; i < FUNCTION_COUNT; ++i) custom_data.keys[i] = default_keys[i];
}

void discard_note() {
  std::free(custom_data.note.text);
  // Clearing the pointer makes a repeated call harmless.
  custom_data.note = NoteText{nullptr, 0, 0};
}
