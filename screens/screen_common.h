// Pieces that the editing screens share: the title row, the separator row
// and the question asked before changes are thrown away.
#ifndef KANATUNE_SCREENS_SCREEN_COMMON_H_
#define KANATUNE_SCREENS_SCREEN_COMMON_H_

// The screen's title at row 0, column 0, followed by `lines` separator
// characters, in light blue; the output position stays after them.
void draw_screen_title(const char* title, int lines);

// The separator line on row 22, in light blue.
void draw_separator_row();

// Shows the question and the guide and waits for Y, RET, N or ESC; true
// for Y or RET. The message row is cleared again.
bool ask_yes_no(const char* question, const char* guide);

// Asked when a changed working copy is about to be dropped; true when the
// user leaves all the same.
bool confirm_discard();

#endif  // KANATUNE_SCREENS_SCREEN_COMMON_H_
