// The key picker: the window over the operation key screen in which one
// function gets a base key and a modifier, under the assignment rules.
#ifndef KANATUNE_EDITING_KEY_PICKER_H_
#define KANATUNE_EDITING_KEY_PICKER_H_

#include <cstdint>

#include "custom/custom_data.h"

// Lets the user choose the key of function n (0..44). Returns the code,
// which working entry n then holds, or 0 when cancelled, with the working
// copy as it was. The screen is restored as it was at the call.
KeyCode pick_key(int16_t n);

// The picker's cursor step over the 8 x 8 grid of base keys (index k is
// base key k + 1) for H, J, K or L; k for any other key.
int16_t next_base_key_cell(uint8_t key, int16_t k);

#endif  // KANATUNE_EDITING_KEY_PICKER_H_
