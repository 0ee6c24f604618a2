// Where a text is converted: Shift-JIS (Windows-31J) to Unicode and back, at
// run time, with the tables that the Shift-JIS literals come from (the
// platform's iconv made them at build time). The PC-9801 line characters
// are not Windows-31J and have no code point here.
#ifndef KANATUNE_TEXT_SJIS_CODEC_H_
#define KANATUNE_TEXT_SJIS_CODEC_H_

#include <cstdint>
#include <string>
#include <string_view>

// Unicode code point of a Shift-JIS character: a single byte (below 0x100)
// or a double-byte code; 0 when Windows-31J has no such character.
uint32_t sjis_to_unicode(uint16_t code);
// The same for every code at once, indexed by the code: for a loop over a
// long text.
const uint16_t* sjis_to_unicode_table();

// Unicode code point of a single-byte character that a screen shows:
// ASCII and half-width katakana; 0 for control bytes and bytes without a
// character.
uint32_t single_byte_to_unicode(uint8_t byte);

// Windows-31J code of a code point: a byte value below 0x100 for a single
// byte character, the two-byte code otherwise; -1 when it has none.
int unicode_to_sjis(uint32_t code_point);

void append_utf8(std::string& out, uint32_t code_point);

// A whole text one way or the other; false (*out unchanged) when it holds
// bytes that are no character of the source, or a character that the
// target lacks.
bool sjis_to_utf8(std::string_view sjis, std::string* utf8);
bool utf8_to_sjis(std::string_view utf8, std::string* sjis);

#endif  // KANATUNE_TEXT_SJIS_CODEC_H_
