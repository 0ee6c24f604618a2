#include "dos/line_blocks.h"

const char* copy_line_blocks_baseline(const char* p, const char* end, size_t limit, char stop,
                                      LineBlockCopy* to) {
  return copy_blocks(p, end, limit, stop, to);
}

const char* pass_line_blocks_baseline(const char* p, const char* end, size_t limit, char stop,
                                      LineBlockCopy* to) {
  return pass_blocks(p, end, limit, stop, to);
}

const char* count_line_blocks_baseline(const char* p, const char* end, size_t limit, char stop,
                                       LineBlockCopy* to) {
  return count_blocks(p, end, limit, stop, to);
}

#if defined(KANATUNE_AVX2_BLOCKS)
bool cpu_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return has;
}
#endif

const char* copy_line_blocks(const char* p, const char* end, size_t limit, char stop, LineBlockCopy* to) {
#if defined(KANATUNE_AVX2_BLOCKS)
  if (cpu_has_avx2()) return copy_line_blocks_avx2(p, end, limit, stop, to);
#endif
  return copy_blocks(p, end, limit, stop, to);
}

const char* pass_line_blocks(const char* p, const char* end, size_t limit, char stop, LineBlockCopy* to) {
#if defined(KANATUNE_AVX2_BLOCKS)
  if (cpu_has_avx2()) return pass_line_blocks_avx2(p, end, limit, stop, to);
#endif
  return pass_blocks(p, end, limit, stop, to);
}

const char* count_line_blocks(const char* p, const char* end, size_t limit, char stop, LineBlockCopy* to) {
#if defined(KANATUNE_AVX2_BLOCKS)
  if (cpu_has_avx2()) return count_line_blocks_avx2(p, end, limit, stop, to);
#endif
  return count_blocks(p, end, limit, stop, to);
}
