// The operation key screen: the 45 functions and their keys in a grid of
// 15 rows by 3 columns, edited on a working copy that only E commits.
#ifndef KANATUNE_EDITING_KEY_SCREEN_H_
#define KANATUNE_EDITING_KEY_SCREEN_H_

#include <cstdint>

#include "custom/custom_data.h"
#include "custom/name_tables.h"

// The assignments being edited, one per function; the key picker reads it
// and writes the entry of the function it edits.
extern KeyCode working_keys[FUNCTION_COUNT];

// For each base key 1..64 the number of functions whose working assignment
// uses it, whatever the modifier; entry 0 is unused. Rebuilt by
// count_base_keys.
extern uint8_t base_key_usage[BASE_KEY_COUNT];

// Distinct base keys in use by the working copy plus those always counted
// (custom/key_rules.h); rebuilds base_key_usage.
int16_t count_base_keys();

// The cell after n for H, J, K or L; n for any other key.
int16_t next_key_cell(uint8_t key, int16_t n);

// Writes the key field of a code at the output position in the current
// attribute: key_field_text, then blanks to 6 columns.
void put_key_field(KeyCode key);

// edit_keys, the screen itself, is declared with the other editing screens.

#endif  // KANATUNE_EDITING_KEY_SCREEN_H_
