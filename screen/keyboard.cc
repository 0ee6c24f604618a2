#include "screen/keyboard.h"

#include <array>
#include <cstring>

#include "machine/machine.h"

namespace {

constexpr char kArrowKeys[] = "KHLJ";  // scan codes 0x3A..0x3D

// The control keys that stand for a movement.
struct Alias {
  uint8_t code;
  uint8_t folded;
};
constexpr Alias kControlAliases[] = {
    {0x02, 'H'},  // CTRL+B
    {0x08, 'H'},  // BS
    {0x13, 'H'},  // CTRL+S
    {0x04, 'L'},  // CTRL+D
    {0x06, 'L'},  // CTRL+F
    {0x20, 'L'},  // SPACE
    {0x05, 'K'},  // CTRL+E
    {0x10, 'K'},  // CTRL+P
    {0x0E, 'J'},  // CTRL+N
    {0x18, 'J'},  // CTRL+X
};

// The folding of every character code: a..z upper-cased, the aliases
// folded, every other code (0x80 and above among them) as it is.
constexpr std::array<uint8_t, 256> make_fold_table() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (const Alias& a : kControlAliases) table[a.code] = a.folded;
  return table;
}

constexpr std::array<uint8_t, 256> kFold = make_fold_table();

}  // namespace

uint8_t fold_key(uint8_t scan, uint8_t code) {
  if (code == 0 && scan >= 0x3A && scan <= 0x3D) code = static_cast<uint8_t>(kArrowKeys[scan - 0x3A]);
  return kFold[code];
}

uint8_t get_key(const char* allowed) {
  for (;;) {
    const KeyEvent k = machine().read_key();
    const uint8_t c = fold_key(k.scan, k.code);
    if (c != 0 && std::strchr(allowed, c) != nullptr) return c;
  }
}

uint8_t get_dos_char() { return machine().read_console_byte(); }
