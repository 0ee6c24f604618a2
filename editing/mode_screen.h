// The environment settings screen: the eight mode items, one row each with
// its options side by side, edited on a private copy of CustomData.modes.
#ifndef KANATUNE_EDITING_MODE_SCREEN_H_
#define KANATUNE_EDITING_MODE_SCREEN_H_

#include <cstdint>

#include "custom/custom_data.h"
#include "custom/name_tables.h"

struct ModeRow {
  int16_t row;   // line in the list; drawn on screen row row + 3
  int16_t up;    // item K moves to
  int16_t down;  // item J moves to
  const char* label;
  const ModeOption* options;
  int16_t count;
  int16_t selected;  // option shown as set; kept from one visit to the next
};

// One record per item, for the whole run.
extern ModeRow mode_rows[MODE_COUNT];

#endif  // KANATUNE_EDITING_MODE_SCREEN_H_
