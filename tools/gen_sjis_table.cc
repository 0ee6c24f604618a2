// Writes the tables between Unicode code points and Windows-31J codes that
// the Shift-JIS literals and the codec (text/sjis_codec.h) convert with. The
// platform's iconv is the authority on the mapping; only the BMP is needed.
//
// ENCODE_OUTPUT: {code point, code} by code point, from U+0080 on; ASCII is
// itself and not listed. DECODE_OUTPUT: {code, code point} by code, for
// every single byte from 0x80 and every double-byte code that has one. The
// two differ where several code points share a code: each code reads back
// as one of them only.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Converts in_length bytes; the bytes out, or 0 when it failed or did not
// take all of the input.
size_t convert(iconv_t cd, const unsigned char* in, size_t in_length, unsigned char* out, size_t out_size) {
  char* ip = const_cast<char*>(reinterpret_cast<const char*>(in));
  char* op = reinterpret_cast<char*>(out);
  size_t il = in_length, ol = out_size;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
  return out_size - ol;
}

bool write_encode_table(iconv_t cd, FILE* out) {
  std::fprintf(out, "// Made by tools/gen_sjis_table from iconv's CP932; kept so that every machine builds the same program.\n");
  int count = 0;
  for (uint32_t u = 0x80; u <= 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const unsigned char in[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                 static_cast<unsigned char>(u >> 16), 0};
    unsigned char buf[8];
    const size_t n = convert(cd, in, sizeof in, buf, sizeof buf);
    unsigned code;
    if (n == 1) {
      code = buf[0];  // below 0x80 for a look-alike of an ASCII character
    } else if (n == 2) {
      code = (buf[0] << 8) | buf[1];
    } else {
      continue;
    }
    std::fprintf(out, "{0x%04X, 0x%04X},\n", static_cast<unsigned>(u), code);
    ++count;
  }
  return count >= 7000;
}

bool write_decode_table(iconv_t cd, FILE* out) {
  std::fprintf(out, "// Made by tools/gen_sjis_table from iconv's CP932; kept so that every machine builds the same program.\n");
  int count = 0;
  for (unsigned code = 0x80; code <= 0xFFFF; ++code) {
    // Single bytes, then double-byte codes, in the order of their values.
    const bool single = code < 0x100;
    if (!single && code < 0x8100) continue;
    const unsigned char in[2] = {static_cast<unsigned char>(single ? code : code >> 8),
                                 static_cast<unsigned char>(code & 0xFF)};
    unsigned char buf[8];
    if (convert(cd, in, single ? 1 : 2, buf, sizeof buf) != 4) continue;
    const uint32_t u = buf[0] | (buf[1] << 8) | (buf[2] << 16) | (static_cast<uint32_t>(buf[3]) << 24);
    std::fprintf(out, "{0x%04X, 0x%04X},\n", code, static_cast<unsigned>(u));
    ++count;
  }
  return count >= 7000;
}

bool write_table(const char* path, iconv_t cd, bool (*write)(iconv_t, FILE*)) {
  FILE* out = std::fopen(path, "w");
  if (!out) {
    std::perror(path);
    return false;
  }
  const bool complete = write(cd, out);
  if (std::fclose(out) != 0 || !complete) {
    std::fprintf(stderr, "gen_sjis_table: incomplete table %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_sjis_table ENCODE_OUTPUT DECODE_OUTPUT\n");
    return 2;
  }
  iconv_t to_sjis = iconv_open("CP932", "UTF-32LE");
  iconv_t from_sjis = iconv_open("UTF-32LE", "CP932");
  if (to_sjis == reinterpret_cast<iconv_t>(-1) || from_sjis == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "gen_sjis_table: iconv has no CP932 converter\n");
    return 1;
  }
  const bool ok = write_table(argv[1], to_sjis, write_encode_table) &&
                  write_table(argv[2], from_sjis, write_decode_table);
  iconv_close(to_sjis);
  iconv_close(from_sjis);
  return ok ? 0 : 1;
}
