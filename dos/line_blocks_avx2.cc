// The block copier built for AVX2: twice the bytes a step, where the
// processor has it (copy_line_blocks asks).
#include "dos/line_blocks.h"

#if defined(KANATUNE_AVX2_BLOCKS)
const char* copy_line_blocks_avx2(const char* p, const char* end, size_t limit, char stop,
                                  LineBlockCopy* to) {
  return copy_blocks(p, end, limit, stop, to);
}

const char* pass_line_blocks_avx2(const char* p, const char* end, size_t limit, char stop,
                                  LineBlockCopy* to) {
  return pass_blocks(p, end, limit, stop, to);
}

const char* count_line_blocks_avx2(const char* p, const char* end, size_t limit, char stop,
                                   LineBlockCopy* to) {
  return count_blocks(p, end, limit, stop, to);
}
#endif
