// Windows has no iconv: Shift-JIS comes from the codec's kept tables, and
// EUC-JP from Windows' own code page for it (20932).
#include "terminal/term_iconv.h"

#include <windows.h>

#include "text/sjis_codec.h"

namespace {

constexpr UINT kEucJpCodePage = 20932;

}  // namespace

std::string term_iconv_from_unicode(TermCharset charset, uint32_t code_point) {
  std::string out;
  if (charset == TermCharset::shift_jis) {
    const int code = unicode_to_sjis(code_point);
    if (code < 0) return out;
    if (code > 0xFF) out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
    return out;
  }
  if (code_point > 0xFFFF) return out;
  const wchar_t wide = static_cast<wchar_t>(code_point);
  char bytes[8];
  BOOL lacking = FALSE;
  const int n = WideCharToMultiByte(kEucJpCodePage, 0, &wide, 1, bytes, sizeof bytes, nullptr, &lacking);
  if (n > 0 && !lacking) out.assign(bytes, static_cast<size_t>(n));
  return out;
}

uint32_t term_iconv_euc_to_unicode(const uint8_t* bytes, int length) {
  wchar_t wide[2];
  const int n = MultiByteToWideChar(kEucJpCodePage, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes),
                                    length, wide, 2);
  return n == 1 ? wide[0] : 0;
}
