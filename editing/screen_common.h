// What the editing screens share: the frame they draw on opening and the
// questions they ask.
#ifndef KANATUNE_EDITING_SCREEN_COMMON_H_
#define KANATUNE_EDITING_SCREEN_COMMON_H_

// Clears the screen and draws, in light blue, the title at row 0 followed by
// `separators` line characters, and the separator row 22. The output
// position is left just after the title line.
void draw_editing_frame(const char* title, int separators);

// A yes/no question on the message row with its guide; the message row is
// cleared again before it returns. True for yes.
bool ask_yes_no(const char* question, const char* guide, const char* allowed);

// "Leave without the changes?" True when the user wants to leave.
bool confirm_discard();

#endif  // KANATUNE_EDITING_SCREEN_COMMON_H_
