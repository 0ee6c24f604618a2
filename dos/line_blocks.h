// Copying a run of plain lines 64 bytes at a time: the bytes a line reader
// looks for are found as bit masks of the block (bit i for byte i), so that
// a block is checked and copied with a few operations on words instead of a
// branch on every byte. text_copy_lines uses it for the bulk of a file.
//
// The copier is built twice, for the target's baseline here and for AVX2 in
// line_blocks_avx2.cc; its parts live in an anonymous namespace so that each
// file keeps the build it was compiled for. They call no inline function of
// the standard library either: one built for AVX2 could be the one the
// linker keeps for the whole program.
#ifndef KANATUNE_DOS_LINE_BLOCKS_H_
#define KANATUNE_DOS_LINE_BLOCKS_H_

#include <cstddef>
#include <cstdint>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

// Where the lines go: dest has room bytes, of which out are written, and
// lines lines are copied.
struct LineBlockCopy {
  char* dest;
  size_t room;
  size_t out;
  size_t lines;
};

// Bytes a block copier may read past end, and write past what it copies.
constexpr size_t kLineBlockSlack = 128;

// Copies the lines from the line start p on, a block at a time, for as
// long as a whole block holds only lines shorter than limit, none beginning
// with stop, no NUL, and no CR but one right before an LF; each line goes
// out as its bytes and its LF. Lines that end in a block that does not pass
// are left, as is a block too near end. Returns where the lines taken end
// (p when none is taken). limit must be more than 64; [p, end) must be
// readable kLineBlockSlack bytes past end.
const char* copy_line_blocks(const char* p, const char* end, size_t limit, char stop, LineBlockCopy* to);

// The same lines passed over without a copy: to->out and to->lines count
// what a copy would have written, to->dest and to->room are not used.
const char* pass_line_blocks(const char* p, const char* end, size_t limit, char stop, LineBlockCopy* to);

// Lines only counted: a CR or a NUL inside a line is no reason to stop,
// as neither ends a line nor makes one longer; to->lines counts them and
// to->out is not used.
const char* count_line_blocks(const char* p, const char* end, size_t limit, char stop, LineBlockCopy* to);

// The builds behind copy_line_blocks, pass_line_blocks and
// count_line_blocks, for the tests to hold side by side.
const char* copy_line_blocks_baseline(const char* p, const char* end, size_t limit, char stop,
                                      LineBlockCopy* to);
const char* pass_line_blocks_baseline(const char* p, const char* end, size_t limit, char stop,
                                      LineBlockCopy* to);
const char* count_line_blocks_baseline(const char* p, const char* end, size_t limit, char stop,
                                       LineBlockCopy* to);
#if defined(KANATUNE_AVX2_BLOCKS)
const char* copy_line_blocks_avx2(const char* p, const char* end, size_t limit, char stop, LineBlockCopy* to);
const char* pass_line_blocks_avx2(const char* p, const char* end, size_t limit, char stop, LineBlockCopy* to);
const char* count_line_blocks_avx2(const char* p, const char* end, size_t limit, char stop, LineBlockCopy* to);
bool cpu_has_avx2();
#endif

namespace {

struct LineMasks {
  uint64_t lf = 0;
  uint64_t cr = 0;
  uint64_t mark = 0;  // the byte asked for
  bool nul = false;
};

// Byte by byte: what line_masks must give, and what it gives without vectors.
[[maybe_unused]] LineMasks line_masks_bytewise(const char* p, char mark) {
  LineMasks m;
  for (int i = 0; i < 64; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    if (p[i] == '\n') m.lf |= bit;
    if (p[i] == '\r') m.cr |= bit;
    if (p[i] == mark) m.mark |= bit;
    if (p[i] == '\0') m.nul = true;
  }
  return m;
}

inline LineMasks line_masks(const char* p, char mark) {
#if defined(__AVX2__)
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const auto bits = [&a, &b](char c) {
    const __m256i wanted = _mm256_set1_epi8(c);
    const auto half = [&wanted](__m256i v) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, wanted))));
    };
    return half(a) | half(b) << 32;
  };
  LineMasks m;
  m.lf = bits('\n');
  m.cr = bits('\r');
  m.mark = bits(mark);
  const __m256i zero = _mm256_setzero_si256();
  m.nul = _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero))) != 0;
  return m;
#elif defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i wanted = _mm_set1_epi8(mark);
  const __m128i zero = _mm_setzero_si128();
  __m128i nul = zero;
  LineMasks m;
  for (int j = 0; j < 4; ++j) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
    const auto bits = [&v](__m128i c) {
      return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))));
    };
    m.lf |= bits(lf) << (16 * j);
    m.cr |= bits(cr) << (16 * j);
    m.mark |= bits(wanted) << (16 * j);
    nul = _mm_or_si128(nul, _mm_cmpeq_epi8(v, zero));
  }
  m.nul = _mm_movemask_epi8(nul) != 0;
  return m;
#else
  return line_masks_bytewise(p, mark);
#endif
}

inline int count_bits(uint64_t x) {
#if defined(__POPCNT__)
  return __builtin_popcountll(x);
#else
  // Without the instruction the builtin is a call.
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
#endif
}

// The zero bits below the lowest one and above the highest: 64 for none.
inline size_t low_zeros(uint64_t x) { return x ? static_cast<size_t>(__builtin_ctzll(x)) : 64; }
inline size_t high_zeros(uint64_t x) { return x ? static_cast<size_t>(__builtin_clzll(x)) : 64; }

inline void copy_64(char* to, const char* from) { __builtin_memcpy(to, from, 64); }

// Only the LFs and the bytes asked for.
inline LineMasks line_and_mark_masks(const char* p, char mark) {
#if defined(__AVX2__)
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const auto bits = [&a, &b](char c) {
    const __m256i wanted = _mm256_set1_epi8(c);
    const auto half = [&wanted](__m256i v) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, wanted))));
    };
    return half(a) | half(b) << 32;
  };
  LineMasks m;
  m.lf = bits('\n');
  m.mark = bits(mark);
  return m;
#else
  LineMasks m = line_masks(p, mark);
  m.cr = 0;
  m.nul = false;
  return m;
#endif
}

// Copies (kCopy) or passes over the blocks of plain lines, or (kCountOnly)
// counts the lines of blocks whose CRs and NULs are left unlooked at.
template <bool kCopy, bool kCountOnly = false>
inline const char* take_blocks(const char* p, const char* end, size_t limit, char stop, LineBlockCopy* to) {
  const char* in = p;
  size_t out = to->out;
  const char* taken_in = p;
  size_t taken_out = out;
  size_t lines = 0;
  size_t taken_lines = 0;
  size_t run = 0;         // bytes of the line going on before in
  uint64_t at_start = 1;  // in is where a line begins
  // A block is looked at once the byte after it is read, so that a CR at
  // its end can be told.
  while (end - in > 64 && (!kCopy || out + kLineBlockSlack <= to->room)) {
    const LineMasks m = kCountOnly ? line_and_mark_masks(in, stop) : line_masks(in, stop);
    const uint64_t lf = m.lf;
    const uint64_t cr = m.cr;
    // Every CR stands right before an LF (the one after the block counts),
    // no line begins with stop, and the line going on stays short of the
    // limit: lines within the block are shorter than 64. CRs are counted
    // in a line's length, which errs on the safe side.
    const uint64_t lf_after = kCountOnly ? ~uint64_t{0} : static_cast<uint64_t>(in[64] == '\n') << 63;
    const size_t first_lf = low_zeros(lf);
    if (m.nul || (cr & ~((lf >> 1) | lf_after)) || (m.mark & ((lf << 1) | at_start)) ||
        run + first_lf >= limit) {
      break;
    }
    run = lf ? high_zeros(lf) : run + 64;
    if constexpr (kCopy) {
      // The block goes out as it is, and behind each CR the rest a byte
      // further up. Most blocks hold one CR or none: with none, the copy
      // for the first lands behind the block, where the next one will go.
      char* const o = to->dest + out;
      copy_64(o, in);
      const size_t first_cr = low_zeros(cr);
      copy_64(o + first_cr, in + first_cr + 1);
      size_t dropped = 1;
      for (uint64_t rest = cr & (cr - 1); rest; rest &= rest - 1) {
        const size_t at = low_zeros(rest);
        ++dropped;
        copy_64(o + at + 1 - dropped, in + at + 1);
      }
    }
    const size_t crs = static_cast<size_t>(count_bits(cr));
    lines += static_cast<size_t>(count_bits(lf));
    if (lf) {
      // A CR behind the last LF can only be the block's last byte.
      const size_t last = 63 - high_zeros(lf);
      taken_in = in + last + 1;
      taken_out = out + last + 1 - crs + static_cast<size_t>(cr >> 63);
      taken_lines = lines;
    }
    at_start = lf >> 63;
    in += 64;
    out += 64 - crs;
  }
  to->out = taken_out;
  to->lines += taken_lines;
  return taken_in;
}

inline const char* copy_blocks(const char* p, const char* end, size_t limit, char stop, LineBlockCopy* to) {
  return take_blocks<true>(p, end, limit, stop, to);
}

inline const char* pass_blocks(const char* p, const char* end, size_t limit, char stop, LineBlockCopy* to) {
  return take_blocks<false>(p, end, limit, stop, to);
}

inline const char* count_blocks(const char* p, const char* end, size_t limit, char stop, LineBlockCopy* to) {
  return take_blocks<false, true>(p, end, limit, stop, to);
}

}  // namespace

#endif  // KANATUNE_DOS_LINE_BLOCKS_H_
