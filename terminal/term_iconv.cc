#include "terminal/term_iconv.h"

#include <iconv.h>

#include <cstring>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Opens the first of the names that this iconv knows, as the target or the
// source of a conversion to or from UTF-32LE.
iconv_t open_converter(const char* const* names, bool to_names) {
  for (; *names; ++names) {
    iconv_t cd = to_names ? iconv_open(*names, "UTF-32LE") : iconv_open("UTF-32LE", *names);
    if (cd != kNoConverter) return cd;
  }
  return kNoConverter;
}

const char* const kSjisNames[] = {"CP932", "WINDOWS-31J", "SHIFT_JIS", nullptr};
// The Microsoft variant first: it round-trips what Windows-31J holds.
const char* const kEucNames[] = {"EUC-JP-MS", "EUC-JP", nullptr};

// Converts one code point; the bytes, or an empty string when the target
// lacks it.
std::string from_unicode(iconv_t cd, uint32_t code_point) {
  std::string result;
  if (cd == kNoConverter) return result;
  char in[4] = {static_cast<char>(code_point & 0xFF), static_cast<char>((code_point >> 8) & 0xFF),
                static_cast<char>((code_point >> 16) & 0xFF),
                static_cast<char>((code_point >> 24) & 0xFF)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = sizeof in, ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return result;
  // A stateful target may want to shift back; neither of ours does.
  result.assign(out, static_cast<size_t>(op - out));
  return result;
}

uint32_t to_unicode(iconv_t cd, const uint8_t* bytes, int length) {
  if (cd == kNoConverter || length <= 0 || length > 4) return 0;
  char in[4];
  std::memcpy(in, bytes, static_cast<size_t>(length));
  unsigned char out[8];
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = static_cast<size_t>(length), ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 ||
      sizeof out - ol != 4) {
    return 0;
  }
  return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
}

}  // namespace

std::string term_iconv_from_unicode(TermCharset charset, uint32_t code_point) {
  static iconv_t sjis = open_converter(kSjisNames, true);
  static iconv_t euc = open_converter(kEucNames, true);
  return from_unicode(charset == TermCharset::euc_jp ? euc : sjis, code_point);
}

uint32_t term_iconv_euc_to_unicode(const uint8_t* bytes, int length) {
  static iconv_t cd = open_converter(kEucNames, false);
  return to_unicode(cd, bytes, length);
}
