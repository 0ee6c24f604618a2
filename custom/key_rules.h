// The rules a key assignment must keep, whoever makes it: the key picker
// on the screen, or kanatune set.
#ifndef KANATUNE_CUSTOM_KEY_RULES_H_
#define KANATUNE_CUSTOM_KEY_RULES_H_

#include <cstdint>

#include "custom/custom_data.h"
#include "custom/name_tables.h"

// The most distinct base keys the driver can hold, always-counted ones
// included.
constexpr int16_t BASE_KEY_LIMIT = 32;

// Why a key may not go to a function, in the order the rules are tried.
enum KeyRefusal : int16_t {
  REFUSAL_NONE = 0,
  REFUSAL_F1_TO_F10,      // functions 00..06 cannot take F1..F10
  REFUSAL_NO_CTRL,        // ESC, XFER
  REFUSAL_NO_GRPH,        // F1..VF5
  REFUSAL_NO_CTRL_GRPH,   // HOME
  REFUSAL_CTRL_ONLY,      // "@".."_" and the letters
  REFUSAL_TOO_MANY_KEYS,  // past BASE_KEY_LIMIT
};

// Distinct base keys in use by keys plus those always counted. usage, when
// given, gets for each base key 1..64 the number of functions that use it
// (entry 0 unused).
int16_t count_distinct_base_keys(const KeyCode keys[FUNCTION_COUNT], uint8_t usage[BASE_KEY_COUNT] = nullptr);

// Whether code (base key and modifier) may go to function n of keys, the
// limit counted with code in place of entry n. keys is left as it was.
KeyRefusal key_refusal(int16_t n, KeyCode code, const KeyCode keys[FUNCTION_COUNT]);

#endif  // KANATUNE_CUSTOM_KEY_RULES_H_
