#include "text/sjis_scan.h"

#include <cstdint>

#include "text/sjis.h"

bool sjis_scan_bytewise(SjisScan* scan, const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b >= 0x80) scan->high = true;
    if (scan->trail) {
      if (b < 0x40 || b == 0x7F || b > 0xFC) return false;
      scan->trail = false;
    } else if (is_lead_byte(b)) {
      scan->trail = true;
    } else if (b >= 0x80 && !(b >= 0xA1 && b <= 0xDF)) {
      return false;
    }
  }
  return true;
}

#if !defined(KANATUNE_AVX2_SJIS_SCAN)
bool sjis_scan_has_avx2() { return false; }
bool sjis_scan_blocks_avx2(SjisScan* scan, const char* bytes, size_t count) {
  return sjis_scan_bytewise(scan, bytes, count);
}
#else
bool sjis_scan_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

bool sjis_scan_goes_on(SjisScan* scan, const char* bytes, size_t count) {
  if (sjis_scan_has_avx2()) return sjis_scan_blocks_avx2(scan, bytes, count);
  return sjis_scan_bytewise(scan, bytes, count);
}
