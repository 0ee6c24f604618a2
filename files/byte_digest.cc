#include "files/byte_digest.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint64_t kMultiply = 0x9E3779B97F4A7C15u;
constexpr uint64_t kMix = 0xC2B2AE3D27D4EB4Fu;

uint64_t word_at(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Four lanes side by side, so that no lane waits for another's multiply;
// one multiply a word. Each step is one to one for a given word (xor, an
// odd multiplier, a rotation), so that a single word changed always
// changes the digest.
void take_stripe(uint64_t* lanes, const unsigned char* p) {
  for (int i = 0; i < 4; ++i) lanes[i] = std::rotl((lanes[i] ^ word_at(p + 8 * i)) * kMultiply, 31);
}

uint64_t avalanche(uint64_t h) {
  h ^= h >> 33;
  h *= kMix;
  h ^= h >> 29;
  h *= kMultiply;
  return h ^ (h >> 32);
}

}  // namespace

void digest_bytes(ByteDigest* d, const void* bytes, size_t count) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  size_t held = static_cast<size_t>(d->count % 32);
  d->count += count;
  if (held > 0) {
    const size_t more = count < 32 - held ? count : 32 - held;
    std::memcpy(d->tail + held, p, more);
    p += more;
    count -= more;
    if (held + more < 32) return;
    take_stripe(d->lanes, d->tail);
  }
  for (; count >= 32; p += 32, count -= 32) take_stripe(d->lanes, p);
  std::memcpy(d->tail, p, count);
}

uint64_t digest_value(const ByteDigest& d) {
  uint64_t h = d.count * kMultiply;
  for (uint64_t lane : d.lanes) h = std::rotl(h ^ avalanche(lane), 27) * kMultiply;
  const size_t held = static_cast<size_t>(d.count % 32);
  for (size_t i = 0; i < held; ++i) h = (h ^ d.tail[i]) * kMix;
  return avalanche(h);
}
