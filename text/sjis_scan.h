// Whether bytes read a piece at a time go on as Shift-JIS text: every byte
// a single byte or a lead byte with its trail byte. Many megabytes are
// looked at this way before anything else reads them, so the pieces are
// taken 64 bytes a step, with AVX2 where the processor has it.
#ifndef KANATUNE_TEXT_SJIS_SCAN_H_
#define KANATUNE_TEXT_SJIS_SCAN_H_

#include <cstddef>

struct SjisScan {
  bool trail = false;  // the last byte was a lead byte, its trail byte is still to come
  bool high = false;   // a byte not ASCII was seen
};

// False as soon as a byte cannot be Shift-JIS where it stands.
bool sjis_scan_goes_on(SjisScan* scan, const char* bytes, size_t count);
// Both forms, for their test; the one above picks.
bool sjis_scan_bytewise(SjisScan* scan, const char* bytes, size_t count);
bool sjis_scan_blocks_avx2(SjisScan* scan, const char* bytes, size_t count);
bool sjis_scan_has_avx2();

#endif  // KANATUNE_TEXT_SJIS_SCAN_H_
