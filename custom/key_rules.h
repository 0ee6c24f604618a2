// The rules an assignment of keys keeps, whoever makes it: the key picker,
// or a command that sets a key. Pure functions of the assignment.
#ifndef KANATUNE_CUSTOM_KEY_RULES_H_
#define KANATUNE_CUSTOM_KEY_RULES_H_

#include <cstdint>

#include "custom/custom_data.h"
#include "custom/name_tables.h"

// The most distinct base keys the driver can hold, always-counted ones
// included.
constexpr int16_t BASE_KEY_LIMIT = 32;

// For each base key 1..64 of keys, into usage (entry 0 unused): how many
// functions use it, whatever the modifier. Returns the distinct base keys
// in use plus those always counted.
int16_t count_base_key_usage(const KeyCode keys[FUNCTION_COUNT], uint8_t usage[BASE_KEY_COUNT]);

// Why a code may not go to function n (0..44), checked in this order.
enum class KeyRefusal {
  none,
  function_key_for_00_06,  // F1..F10 for functions 00..06
  no_ctrl,                 // ESC, XFER with CTRL
  no_grph,                 // F1..VF5 with GRPH
  no_ctrl_or_grph,         // HOME with CTRL or GRPH
  ctrl_only,               // the letter keys @.._ without CTRL
  too_many_base_keys,      // with the code in entry n, more than BASE_KEY_LIMIT
};
KeyRefusal key_refusal(const KeyCode keys[FUNCTION_COUNT], int16_t n, KeyCode code);

#endif  // KANATUNE_CUSTOM_KEY_RULES_H_
