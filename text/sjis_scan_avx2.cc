// The scan 64 bytes a step: each byte classed by its two nibbles, then
// which bytes are trail bytes found from the runs of bytes that may lead,
// as every other byte of such a run is one.
#include "text/sjis_scan.h"

#if defined(KANATUNE_AVX2_SJIS_SCAN)
#include <immintrin.h>

#include <cstdint>

namespace {

// A byte's class is the AND of one entry for its high nibble and one for
// its low nibble; each bit stands for a block of bytes.
constexpr uint8_t kLead1 = 0x01;      // 90-9F, E0-EF
constexpr uint8_t kLead2 = 0x02;      // 81-8F
constexpr uint8_t kLead3 = 0x04;      // F0-FC
constexpr uint8_t kNoTrail1 = 0x08;   // 00-3F
constexpr uint8_t kNoTrail2 = 0x10;   // 7F
constexpr uint8_t kNothing = 0x20;    // FD-FF: neither trail nor single
constexpr uint8_t kNoSingle1 = 0x40;  // 80
constexpr uint8_t kNoSingle2 = 0x80;  // A0
constexpr uint8_t kLead = kLead1 | kLead2 | kLead3;
constexpr uint8_t kNoTrail = kNoTrail1 | kNoTrail2 | kNothing;
constexpr uint8_t kNoSingle = kNoSingle1 | kNoSingle2 | kNothing;

constexpr uint8_t kHigh[16] = {
    kNoTrail1, kNoTrail1, kNoTrail1, kNoTrail1, 0, 0, 0, kNoTrail2,
    kLead2 | kNoSingle1, kLead1, kNoSingle2, 0, 0, 0, kLead1, kLead3 | kNothing};
constexpr uint8_t kLow[16] = {
    kLead1 | kNoTrail1 | kLead3 | kNoSingle1 | kNoSingle2,
    kLead1 | kNoTrail1 | kLead2 | kLead3,
    kLead1 | kNoTrail1 | kLead2 | kLead3,
    kLead1 | kNoTrail1 | kLead2 | kLead3,
    kLead1 | kNoTrail1 | kLead2 | kLead3,
    kLead1 | kNoTrail1 | kLead2 | kLead3,
    kLead1 | kNoTrail1 | kLead2 | kLead3,
    kLead1 | kNoTrail1 | kLead2 | kLead3,
    kLead1 | kNoTrail1 | kLead2 | kLead3,
    kLead1 | kNoTrail1 | kLead2 | kLead3,
    kLead1 | kNoTrail1 | kLead2 | kLead3,
    kLead1 | kNoTrail1 | kLead2 | kLead3,
    kLead1 | kNoTrail1 | kLead2 | kLead3,
    kLead1 | kNoTrail1 | kLead2 | kNothing,
    kLead1 | kNoTrail1 | kLead2 | kNothing,
    kLead1 | kNoTrail1 | kLead2 | kNoTrail2 | kNothing};

__attribute__((target("avx2"))) uint64_t mask_where(__m256i classes0, __m256i classes1, uint8_t bits) {
  const __m256i want = _mm256_set1_epi8(static_cast<char>(bits));
  const __m256i zero = _mm256_setzero_si256();
  const auto none0 = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(classes0, want), zero)));
  const auto none1 = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(classes1, want), zero)));
  return ~(static_cast<uint64_t>(none1) << 32 | none0);
}

__attribute__((target("avx2"))) __m256i classes_of(__m256i bytes) {
  const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kHigh)));
  const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kLow)));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i h = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
  const __m256i l = _mm256_and_si256(bytes, nibble);
  return _mm256_and_si256(_mm256_shuffle_epi8(high, h), _mm256_shuffle_epi8(low, l));
}

}  // namespace

__attribute__((target("avx2"))) bool sjis_scan_blocks_avx2(SjisScan* scan, const char* bytes, size_t count) {
  constexpr uint64_t kEven = 0x5555555555555555u;
  uint64_t trail_in = scan->trail ? 1 : 0;  // the block's first byte is a trail byte
  size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32));
    const auto high0 = static_cast<uint32_t>(_mm256_movemask_epi8(b0));
    const auto high1 = static_cast<uint32_t>(_mm256_movemask_epi8(b1));
    if ((high0 | high1) == 0 && trail_in == 0) continue;  // ASCII
    scan->high = true;
    const __m256i c0 = classes_of(b0);
    const __m256i c1 = classes_of(b1);
    // A run of bytes that may lead, after a byte that does not, leads on
    // its first byte, third, ...; the byte after each lead is its trail.
    uint64_t lead = mask_where(c0, c1, kLead) & ~trail_in;
    const uint64_t after_lead = lead << 1 | trail_in;
    const uint64_t odd_starts = lead & ~kEven & ~after_lead;
    uint64_t even_start_runs;
    const bool carry = __builtin_add_overflow(odd_starts, lead, &even_start_runs);
    const uint64_t trail = (kEven ^ (even_start_runs << 1)) & after_lead;
    const uint64_t bad = (trail & mask_where(c0, c1, kNoTrail)) | (~trail & mask_where(c0, c1, kNoSingle));
    if (bad != 0) return false;
    trail_in = carry ? 1 : 0;
  }
  scan->trail = trail_in != 0;
  return sjis_scan_bytewise(scan, bytes + i, count - i);
}
#endif
