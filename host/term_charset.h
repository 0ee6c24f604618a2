// The character set the user's terminal speaks, and the conversions between
// it and Unicode.
#ifndef KANATUNE_HOST_TERM_CHARSET_H_
#define KANATUNE_HOST_TERM_CHARSET_H_

#include <cstdint>
#include <string>

enum class TermCharset { utf8, euc_jp, shift_jis };

// The terminal's set for a locale codeset name (nl_langinfo(CODESET)); UTF-8
// for anything that is not one of the Japanese sets.
TermCharset term_charset_from_codeset(const char* codeset);

// Appends the code point in the terminal's set; false (nothing appended)
// when the set lacks it.
bool term_encode(TermCharset charset, uint32_t code_point, std::string& out);

// Bytes in a character that starts with lead, 0 when lead cannot start one.
int term_char_length(TermCharset charset, uint8_t lead);
// Whether byte can continue a character at index (1..) after lead.
bool term_char_continues(TermCharset charset, uint8_t lead, int index, uint8_t byte);
// Code point of one complete character, 0 when it is not valid.
uint32_t term_decode(TermCharset charset, const uint8_t* bytes, int length);

#endif  // KANATUNE_HOST_TERM_CHARSET_H_
