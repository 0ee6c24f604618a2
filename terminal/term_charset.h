// The character set the user's terminal speaks, and the conversions between
// it and Unicode.
#ifndef KANATUNE_TERMINAL_TERM_CHARSET_H_
#define KANATUNE_TERMINAL_TERM_CHARSET_H_

#include <cstdint>
#include <string>

enum class TermCharset { utf8, euc_jp, shift_jis };

// The terminal's set for a locale codeset name (nl_langinfo(CODESET)); false
// for a set that cannot show Japanese. The C locale's ASCII is taken as UTF-8.
bool term_charset_from_codeset(const char* codeset, TermCharset& charset);

// A text given in UTF-8, in the terminal's set; a character the set lacks
// becomes '?'.
std::string term_text(TermCharset charset, const char* utf8);

// Appends the code point in the terminal's set; false (nothing appended)
// when the set lacks it.
bool term_encode(TermCharset charset, uint32_t code_point, std::string& out);

// Bytes in a character that starts with lead, 0 when lead cannot start one.
int term_char_length(TermCharset charset, uint8_t lead);
// Whether byte can continue a character at index (1..) after lead.
bool term_char_continues(TermCharset charset, uint8_t lead, int index, uint8_t byte);
// Code point of one complete character, 0 when it is not valid.
uint32_t term_decode(TermCharset charset, const uint8_t* bytes, int length);

// Characters of the terminal's set assembled byte by byte, for the bytes
// from 0x80 (an ASCII byte is a character of its own).
struct TermCharBuilder {
  uint8_t bytes[4] = {};
  int length = 0;
};
constexpr int kTermCharMore = -1;     // the character goes on
constexpr int kTermCharLacking = -2;  // complete, but Shift-JIS lacks it (or no character)
constexpr int kTermCharBroken = -3;   // the bytes before were no character and are
                                      // dropped; the byte is not taken
// Adds a byte; once the character is complete, its Windows-31J code (as
// unicode_to_sjis gives it).
int term_char_add(TermCharset charset, TermCharBuilder& builder, uint8_t byte);

#endif  // KANATUNE_TERMINAL_TERM_CHARSET_H_
