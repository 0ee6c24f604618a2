#include "testing/screen_text.h"

#include "host/cell_text.h"
#include "host/vram.h"
#include "text/sjis_codec.h"

std::string screen_row(int row, int col, int width) {
  return cells_utf8(row * kScreenColumns + col, width);
}

uint8_t screen_attr(int row, int col) { return vram_attr(row * kScreenColumns + col); }

std::string to_sjis(std::string_view utf8) {
  std::string sjis;
  return utf8_to_sjis(utf8, &sjis) ? sjis : std::string();
}

std::string to_utf8(std::string_view sjis) {
  std::string utf8;
  return sjis_to_utf8(sjis, &utf8) ? utf8 : std::string();
}
