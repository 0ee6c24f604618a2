/*
 * Draws the common frame and asks yes/no questions through the message and guide rows, with
 * confirm_discard as a fixed question on top of ask_yes_no.
 */
#include "editing/screen_common.h"

#include <cstdint>

#include "screen/keyboard.h"
#include "screen/text_screen.h"
#include "text/line_chars.h"
#include "text/sjis.h"

void draw_editing_frame(const char* title, int separators) {
  clear_screen();
  set_attr(ATTR_LIGHT_BLUE);
  locate(SEPARATOR_ROW, 0);
  put_repeated(LINE_SEPARATOR, 39);
  locate(TITLE_ROW, 0);
  put_string(title);
  put_repeated(LINE_SEPARATOR, separators);
}

bool ask_yes_no(const char* question, const char* guide, const char* allowed) {
  show_message(question);
  show_guide(guide);
  const uint8_t answer = get_key(allowed);
  // The guide row still shows the question's keys, so a caller that stays open must redraw its
  // own.
  show_message("");
  return answer == 'Y' || answer == '\r';
}

bool confirm_discard() {
  return ask_yes_no("設定が変更されています。それでも終了しますか?"_sj, "Y=終了  N=継続"_sj, "Y\rN\033");
}
