// Shift-JIS text literals converted at compile time.
//
// The program holds and writes every text in Shift-JIS (Windows-31J), but
// the sources keep the texts as the characters they are:
//
//   show_message("読み込みに失敗しました。"_sj);
//
// yields a pointer to a NUL-terminated Shift-JIS constant. A character that
// Windows-31J lacks is a compile error, and so is one that it would turn into
// an ASCII byte (U+00A5 into 0x5C): write the ASCII character itself. The
// PC-9801 line characters are not in Windows-31J; they are spelled by code
// (see text/line_chars.h). Texts are converted at run time by
// text/sjis_codec.h, from the same table.
#ifndef KANATUNE_TEXT_SJIS_H_
#define KANATUNE_TEXT_SJIS_H_

#include <cstddef>
#include <cstdint>

namespace sjis_detail {

struct Mapping {
  uint16_t unicode;
  uint16_t sjis;
};

inline constexpr Mapping kTable[] = {
#include "text/sjis_table.inc"
};

constexpr int lookup(uint32_t u) {
  int lo = 0, hi = static_cast<int>(sizeof kTable / sizeof kTable[0]) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (kTable[mid].unicode == u) return kTable[mid].sjis;
    if (kTable[mid].unicode < u) lo = mid + 1; else hi = mid - 1;
  }
  return -1;
}

template <std::size_t N>
struct Utf8Literal {
  char bytes[N];
  constexpr Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
  }
};

template <std::size_t N>
struct SjisText {
  char bytes[N];
  std::size_t length;
};

template <std::size_t N>
constexpr SjisText<N> convert(const Utf8Literal<N>& in) {
  SjisText<N> out{};
  std::size_t o = 0;
  for (std::size_t i = 0; i + 1 < N;) {
    const auto c = static_cast<unsigned char>(in.bytes[i]);
    uint32_t u;
    if (c < 0x80) {
      out.bytes[o++] = static_cast<char>(c);
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      u = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(in.bytes[i + 1]) & 0x3Fu);
      i += 2;
    } else if ((c & 0xF0) == 0xE0) {
      u = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(in.bytes[i + 1]) & 0x3Fu) << 6) |
          (static_cast<unsigned char>(in.bytes[i + 2]) & 0x3Fu);
      i += 3;
    } else {
      throw "character outside the Basic Multilingual Plane";
    }
    const int code = lookup(u);
    if (code < 0) throw "character not in Windows-31J";
    if (code < 0x80) throw "a look-alike of an ASCII character: write the ASCII character";
    if (code > 0xFF) out.bytes[o++] = static_cast<char>(code >> 8);
    out.bytes[o++] = static_cast<char>(code & 0xFF);
  }
  out.length = o;
  return out;
}

template <Utf8Literal L>
inline constexpr auto converted = convert(L);

}  // namespace sjis_detail

template <sjis_detail::Utf8Literal L>
consteval const char* operator""_sj() {
  return sjis_detail::converted<L>.bytes;
}

// A Shift-JIS lead byte: it takes the next byte with it as its trail byte.
constexpr bool is_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Byte length of a converted literal, for texts held without terminator.
template <sjis_detail::Utf8Literal L>
inline constexpr std::size_t sjis_length = sjis_detail::converted<L>.length;

#endif  // KANATUNE_TEXT_SJIS_H_
