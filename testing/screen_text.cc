#include "testing/screen_text.h"

#include <iconv.h>

#include "host/cell_text.h"
#include "host/vram.h"

std::string screen_row(int row, int col, int width) {
  return cells_utf8(row * kScreenColumns + col, width);
}

uint8_t screen_attr(int row, int col) { return vram_attr(row * kScreenColumns + col); }

namespace {

std::string convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(in.size() * 4 + 4, '\0');
  char* ip = const_cast<char*>(in.data());
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - ol);
  return out;
}

}  // namespace

std::string iconv_sjis(std::string_view utf8) { return convert("CP932", "UTF-8", utf8); }
std::string iconv_utf8(std::string_view sjis) { return convert("UTF-8", "CP932", sjis); }
