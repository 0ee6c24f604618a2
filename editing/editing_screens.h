// The three editing screens of the main menu.
#ifndef KANATUNE_EDITING_EDITING_SCREENS_H_
#define KANATUNE_EDITING_EDITING_SCREENS_H_

void edit_modes();
void edit_keys();
void edit_colors();

#endif  // KANATUNE_EDITING_EDITING_SCREENS_H_
