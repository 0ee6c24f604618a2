// The display colour screen: the eight colour items with their colour,
// reverse and underline, and a live preview of the front end's lines, edited
// on a private copy of CustomData.colors.
#ifndef KANATUNE_EDITING_COLOR_SCREEN_H_
#define KANATUNE_EDITING_COLOR_SCREEN_H_

#include <cstdint>

#include "custom/custom_data.h"

struct ColorRow {
  int16_t row;   // line in the list; drawn on screen row row + 3
  int16_t up;    // item K moves to
  int16_t down;  // item J moves to
  const char* label;
  int16_t selected;   // index into color_names shown as set; kept for the run
  int16_t reverse;    // 0 or 4
  int16_t underline;  // 0 or 8
  int16_t preview_row;
  int16_t preview_col;
  const char* preview_text;  // nullptr: the guide line, composed
};

// One record per item, for the whole run.
extern ColorRow color_rows[COLOR_COUNT];

#endif  // KANATUNE_EDITING_COLOR_SCREEN_H_
