#include "files/byte_digest.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint64_t kMultiply = 0x9E3779B97F4A7C15u;
constexpr uint64_t kMix = 0xC2B2AE3D27D4EB4Fu;
constexpr size_t kStripe = 64;

// Eight lanes, two words a vector where the compiler offers vectors, so
// that a stripe takes a few shifts and adds instead of a multiply a word.
// Each step is one to one for a given word (xor, an add of a shifted copy,
// which multiplies by an odd number, an xor of a shifted copy), so that a
// single word changed always changes the digest.
#if defined(__GNUC__)
using Pair = uint64_t __attribute__((vector_size(16)));

// The stripes of [p, p + stripes * 64), the lanes held in registers.
void take_stripes(uint64_t* lanes, const unsigned char* p, size_t stripes) {
  Pair v0, v1, v2, v3;
  std::memcpy(&v0, lanes, 16);
  std::memcpy(&v1, lanes + 2, 16);
  std::memcpy(&v2, lanes + 4, 16);
  std::memcpy(&v3, lanes + 6, 16);
  const auto step = [](Pair x, const unsigned char* at) {
    Pair w;
    std::memcpy(&w, at, 16);
    x ^= w;
    x += x << 21;
    return x ^ (x >> 29);
  };
  for (; stripes > 0; --stripes, p += kStripe) {
    v0 = step(v0, p);
    v1 = step(v1, p + 16);
    v2 = step(v2, p + 32);
    v3 = step(v3, p + 48);
  }
  std::memcpy(lanes, &v0, 16);
  std::memcpy(lanes + 2, &v1, 16);
  std::memcpy(lanes + 4, &v2, 16);
  std::memcpy(lanes + 6, &v3, 16);
}
#else
void take_stripes(uint64_t* lanes, const unsigned char* p, size_t stripes) {
  for (; stripes > 0; --stripes, p += kStripe) {
    for (int i = 0; i < 8; ++i) {
      uint64_t w;
      std::memcpy(&w, p + 8 * i, sizeof w);
      uint64_t x = lanes[i] ^ w;
      x += x << 21;
      lanes[i] = x ^ (x >> 29);
    }
  }
}
#endif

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
  size_t held = static_cast<size_t>(d->count % kStripe);
  d->count += count;
  if (held > 0) {
    const size_t more = count < kStripe - held ? count : kStripe - held;
    std::memcpy(d->tail + held, p, more);
    p += more;
    count -= more;
    if (held + more < kStripe) return;
    take_stripes(d->lanes, d->tail, 1);
  }
  const size_t stripes = count / kStripe;
  take_stripes(d->lanes, p, stripes);
  p += stripes * kStripe;
  std::memcpy(d->tail, p, count % kStripe);
}

uint64_t digest_value(const ByteDigest& d) {
  uint64_t h = d.count * kMultiply;
  for (uint64_t lane : d.lanes) h = std::rotl(h ^ avalanche(lane), 27) * kMultiply;
  const size_t held = static_cast<size_t>(d.count % kStripe);
  for (size_t i = 0; i < held; ++i) h = (h ^ d.tail[i]) * kMix;
  return avalanche(h);
}
