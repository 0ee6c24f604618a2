// The key decoder on any input, fed in any chunks with pauses between: it
// never yields more keys than bytes, never a key that console input could
// not deliver, and it is back in its ground state once the pauses are over.
//
// The first byte chooses the terminal (character set, kitty protocol, a
// report expected), the second the chunks and the pauses between them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "terminal/term_keys.h"

namespace {

bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  TermKeyParser p;
  static constexpr TermCharset kCharsets[] = {TermCharset::utf8, TermCharset::euc_jp,
                                              TermCharset::shift_jis};
  p.charset = kCharsets[data[0] % 3];
  p.kitty = data[0] & 0x04;
  p.expect_report = data[0] & 0x08;
  uint32_t chunks = data[1] | 0x100u;
  data += 2;
  size -= 2;

  std::vector<TermKey> keys;
  size_t fed = 0;
  while (fed < size) {
    const size_t chunk = 1 + chunks % 7;
    for (size_t i = 0; i < chunk && fed < size; ++i) term_keys_feed(p, data[fed++], keys);
    // A pause after the chunk, as long as the decoder would wait.
    if ((chunks & 8) && term_keys_wait_ms(p) >= 0) term_keys_timeout(p, keys);
    chunks = chunks * 1103515245u + 12345u;
    check(keys.size() <= fed);
  }
  // The input is over and the terminal silent.
  term_keys_timeout(p, keys);
  check(p.state == TermKeyParser::State::ground);
  check(p.length == 0 && p.character.length == 0);
  check(term_keys_wait_ms(p) == -1);
  check(keys.size() <= size);
  for (const TermKey& k : keys) {
    check(k.console_length <= 2);
    if (k.refused) check(k.console_length == 0 && k.key.code == 0);
    // Two console bytes are a double-byte character: a lead byte first.
    if (k.console_length == 2) check(is_lead(k.console[0]) && k.key.code == 0);
  }
  // The next key is itself.
  keys.clear();
  term_keys_feed(p, 'z', keys);
  check(keys.size() == 1 && keys[0].key.code == 'z');
  return 0;
}
