#include "terminal/too_small.h"

#include <cstdio>

#include "terminal/term_locale.h"

TooSmallKey too_small_key(TooSmallNotice& notice, uint8_t code, bool unsaved) {
  if (notice.asking) {
    if (code == 'Y' || code == 'y') return TooSmallKey::leave;
    notice.asking = false;
    return TooSmallKey::redraw;
  }
  if (code != 0x03) return TooSmallKey::beep;
  if (!unsaved) return TooSmallKey::leave;
  notice.asking = true;
  return TooSmallKey::redraw;
}

void too_small_lines(const TooSmallNotice& notice, int width, int height, std::string& first, std::string& second) {
  char size[160];
  std::snprintf(size, sizeof size, translated("The window is too small (now %d x %d)."), width, height);
  first = size;
  second = notice.asking ? translated("Changes are not saved. Leave anyway? (Y leaves, any other key stays)")
                         : translated("Make it at least 80 x 25; CTRL+C leaves.");
}
