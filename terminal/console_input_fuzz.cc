// Redirected console input on any text: what it delivers is well-formed
// Shift-JIS without a LF, at most two bytes for each byte of text, and a
// text that has ended leaves nothing half-read.
//
// The first byte chooses the character set of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "terminal/console_input.h"

namespace {

bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ConsoleInput in;
  static constexpr TermCharset kCharsets[] = {TermCharset::utf8, TermCharset::euc_jp,
                                              TermCharset::shift_jis};
  in.charset = kCharsets[data[0] % 3];
  std::string out;
  int refused = 0;
  for (size_t i = 1; i < size; ++i) {
    console_input_feed(in, data[i], out, refused);
    check(out.size() <= 2 * i);
  }
  console_input_end(in, refused);
  check(in.character.length == 0);
  check(refused >= 0 && static_cast<size_t>(refused) < size);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<uint8_t>(out[i]);
    check(b != '\n');
    if (is_lead(b)) {
      check(i + 1 < out.size() && is_trail(static_cast<uint8_t>(out[i + 1])));
      ++i;
    } else if (b >= 0x80) {
      check(b >= 0xA1 && b <= 0xDF);  // half-width katakana
    }
  }
  return 0;
}
