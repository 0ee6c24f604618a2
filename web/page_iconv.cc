// The page's program speaks UTF-8 to xterm.js only, so the terminal's
// EUC-JP and Shift-JIS converters are never opened there. Without these the
// C library's iconv comes along with its Chinese and Korean tables, a third
// of the page's WebAssembly. A converter asked for all the same is refused,
// as an iconv without the set refuses it.
#include <errno.h>
#include <iconv.h>

extern "C" {

iconv_t iconv_open(const char*, const char*) {
  errno = EINVAL;
  return reinterpret_cast<iconv_t>(-1);
}

size_t iconv(iconv_t, char**, size_t*, char**, size_t*) {
  errno = EBADF;
  return static_cast<size_t>(-1);
}

int iconv_close(iconv_t) {
  errno = EBADF;
  return -1;
}

}  // extern "C"
