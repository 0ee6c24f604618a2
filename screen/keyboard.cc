#include "screen/keyboard.h"

#include <cstring>

#include "host/machine.h"

namespace {

constexpr char kArrowKeys[] = "KHLJ";  // scan codes 0x3A..0x3D

uint8_t fold_control(uint8_t c) {
  switch (c) {
    case 0x02:  // CTRL+B
    case 0x08:  // BS
    case 0x13:  // CTRL+S
      return 'H';
    case 0x04:  // CTRL+D
    case 0x06:  // CTRL+F
    case 0x20:  // SPACE
      return 'L';
    case 0x05:  // CTRL+E
    case 0x10:  // CTRL+P
      return 'K';
    case 0x0E:  // CTRL+N
    case 0x18:  // CTRL+X
      return 'J';
    default:
      return c;
  }
}

}  // namespace

uint8_t fold_key(uint8_t scan, uint8_t code) {
  if (code == 0 && scan >= 0x3A && scan <= 0x3D) code = static_cast<uint8_t>(kArrowKeys[scan - 0x3A]);
  if (code >= 'a' && code <= 'z') code = static_cast<uint8_t>(code - 'a' + 'A');
  return fold_control(code);
}

uint8_t get_key(const char* allowed) {
  for (;;) {
    const KeyEvent k = machine().read_key();
    const uint8_t c = fold_key(k.scan, k.code);
    if (c != 0 && std::strchr(allowed, c) != nullptr) return c;
  }
}

uint8_t get_dos_char() { return machine().read_console_byte(); }
