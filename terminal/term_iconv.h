// The conversions of a terminal in EUC-JP or Shift-JIS that the host's
// converter makes (iconv; Windows' code pages in its twin).
#ifndef KANATUNE_TERMINAL_TERM_ICONV_H_
#define KANATUNE_TERMINAL_TERM_ICONV_H_

#include <cstdint>
#include <string>

#include "terminal/term_charset.h"

// One code point in the set (euc_jp or shift_jis); empty where it lacks it.
std::string term_iconv_from_unicode(TermCharset charset, uint32_t code_point);
// One complete EUC-JP character; 0 where it is none.
uint32_t term_iconv_euc_to_unicode(const uint8_t* bytes, int length);

#endif  // KANATUNE_TERMINAL_TERM_ICONV_H_
