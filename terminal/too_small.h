// While the window is smaller than the screen only a notice stands in it,
// on a terminal and on the Windows console alike. Keys the user cannot see
// the screen for are answered and dropped, never kept for a question that
// is not shown (an ESC meant for a screen must not end the program); only
// CTRL+C leaves, and asks first where changes are not written anywhere.
#ifndef KANATUNE_TERMINAL_TOO_SMALL_H_
#define KANATUNE_TERMINAL_TOO_SMALL_H_

#include <cstdint>
#include <string>

struct TooSmallNotice {
  bool asking = false;  // whether to leave with changes not saved
};

enum class TooSmallKey : uint8_t {
  beep,    // dropped
  redraw,  // the notice changed
  leave,
};

// What a key, by its character code, does while the notice stands.
TooSmallKey too_small_key(TooSmallNotice& notice, uint8_t code, bool unsaved);

// The notice's two lines for a window of that size, in the messages'
// language, Shift-JIS.
void too_small_lines(const TooSmallNotice& notice, int width, int height, std::string& first, std::string& second);

#endif  // KANATUNE_TERMINAL_TOO_SMALL_H_
