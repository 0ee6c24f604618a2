/*
 * Turns terminal bytes into key entries with a state machine that takes one byte at a time.
 * term_keys_feed picks the action by state: ground starts an escape sequence or a multi-byte
 * character or emits a plain key, and the finish functions translate what is complete and go back
 * to ground. One buffer and one length serve both sequence parameters and character bytes, so the
 * length has to be cleared whenever one use ends. term_keys_timeout settles what is still pending
 * when the input pauses.
 */
#include "host/term_keys.h"

#include <array>

#include "text/sjis_codec.h"

namespace {

using State = TermKeyParser::State;

// PC-9801 scan codes of the character keys, by the ASCII characters the key
// gives unshifted and shifted.
struct CharKey {
  uint8_t scan;
  char plain;
  // 0 where the key lists no shifted character; make_scan_table then skips it, as it would
  // otherwise fill entry 0.
  char shifted;
};

constexpr CharKey kCharKeys[] = {
    {0x01, '1', '!'},  {0x02, '2', '"'},  {0x03, '3', '#'},  {0x04, '4', '$'},
    {0x05, '5', '%'},  {0x06, '6', '&'},  {0x07, '7', '\''}, {0x08, '8', '('},
    {0x09, '9', ')'},  {0x0A, '0', 0},    {0x0B, '-', '='},  {0x0C, '^', '`'},
    {0x0D, '\\', '|'}, {0x10, 'q', 'Q'},  {0x11, 'w', 'W'},  {0x12, 'e', 'E'},
    {0x13, 'r', 'R'},  {0x14, 't', 'T'},  {0x15, 'y', 'Y'},  {0x16, 'u', 'U'},
    {0x17, 'i', 'I'},  {0x18, 'o', 'O'},  {0x19, 'p', 'P'},  {0x1A, '@', '~'},
    {0x1B, '[', '{'},  {0x1D, 'a', 'A'},  {0x1E, 's', 'S'},  {0x1F, 'd', 'D'},
    {0x20, 'f', 'F'},  {0x21, 'g', 'G'},  {0x22, 'h', 'H'},  {0x23, 'j', 'J'},
    {0x24, 'k', 'K'},  {0x25, 'l', 'L'},  {0x26, ';', '+'},  {0x27, ':', '*'},
    {0x28, ']', '}'},  {0x29, 'z', 'Z'},  {0x2A, 'x', 'X'},  {0x2B, 'c', 'C'},
    {0x2C, 'v', 'V'},  {0x2D, 'b', 'B'},  {0x2E, 'n', 'N'},  {0x2F, 'm', 'M'},
    {0x30, ',', '<'},  {0x31, '.', '>'},  {0x32, '/', '?'},  {0x33, '_', 0},
    {0x34, ' ', 0},
};

// Turns the key list around at compile time, from ASCII character to scan code. Both characters of
// a key lead to the same code, so '1' and '!' both give 0x01, and characters that no key lists
// keep kScanUnknown.
constexpr std::array<uint8_t, 128> make_scan_table() {
  std::array<uint8_t, 128> table{};
  for (auto& s : table) s = kScanUnknown;
  for (const CharKey& k : kCharKeys) {
    table[static_cast<uint8_t>(k.plain)] = k.scan;
    if (k.shifted) table[static_cast<uint8_t>(k.shifted)] = k.scan;
  }
  return table;
}

constexpr std::array<uint8_t, 128> kScanOf = make_scan_table();

void push(std::vector<TermKey>& out, uint8_t scan, uint8_t code, int console) {
  out.push_back(TermKey{KeyEvent{scan, code}, console});
}

void push_esc(std::vector<TermKey>& out) { push(out, kScanEsc, 0x1B, 0x1B); }

// The keys without a character; arrows give the console's cursor codes.
void push_up(std::vector<TermKey>& out) { push(out, kScanUp, 0, 0x0B); }
void push_down(std::vector<TermKey>& out) { push(out, kScanDown, 0, 0x0A); }
// The console byte equals the one for backspace; only scan and code tell the two keys apart.
void push_left(std::vector<TermKey>& out) { push(out, kScanLeft, 0, 0x08); }
void push_right(std::vector<TermKey>& out) { push(out, kScanRight, 0, 0x0C); }
void push_special(std::vector<TermKey>& out, uint8_t scan) { push(out, scan, 0, -1); }
// Delete has 0x7F as code and console byte, while a 0x7F byte from the terminal becomes backspace
// in term_keys_ascii.
void push_delete(std::vector<TermKey>& out) { push(out, kScanDelete, 0x7F, 0x7F); }
// n counts from 1 to 10: F5 gives 0x62 + 5 - 1 = 0x66.
void push_fkey(std::vector<TermKey>& out, int n) {
  push_special(out, static_cast<uint8_t>(kScanF1 + n - 1));
}

// A character of the terminal's set, complete in the buffer.
void finish_character(TermKeyParser& p, std::vector<TermKey>& out) {
  const uint32_t c = term_decode(p.charset, p.buffer, p.length);
  // Reset before the checks below, since they return early for an invalid character or one that
  // Shift-JIS lacks.
  p.state = State::ground;
  p.length = 0;
  if (c == 0) return;
  const int sjis = unicode_to_sjis(c);
  if (sjis < 0) return;  // Shift-JIS has no such character
  if (sjis < 0x80) {
    term_keys_ascii(static_cast<uint8_t>(sjis), out);
  } else if (sjis < 0x100) {
    // A single byte from 0x80 up, such as 0xB1 for half-width katakana, belongs to no listed key,
    // so its scan code is unknown.
    push(out, kScanUnknown, static_cast<uint8_t>(sjis), sjis);
  } else {
    // U+3042 becomes 0x82A0 and goes out as two entries, 0x82 and then 0xA0.
    const uint8_t lead = static_cast<uint8_t>(sjis >> 8);
    const uint8_t trail = static_cast<uint8_t>(sjis & 0xFF);
    push(out, kScanUnknown, lead, lead);
    push(out, kScanUnknown, trail, trail);
  }
}

void ground(TermKeyParser& p, uint8_t b, std::vector<TermKey>& out) {
  // The flag is read and cleared on each byte handled here, so only an LF directly after a CR is
  // swallowed; LF CR still gives two RETs.
  const bool after_cr = p.after_cr;
  p.after_cr = false;
  if (b == 0x1B) {
    p.state = State::escape;
    return;
  }
  if (b < 0x80) {
    if (b == '\n' && after_cr) return;  // CR LF is one RET
    if (b == '\r') p.after_cr = true;
    term_keys_ascii(b, out);
    return;
  }
  const int n = term_char_length(p.charset, b);
  // A byte that cannot start a character is dropped and the state stays ground.
  if (n == 0) return;
  // The lead byte stays in buffer[0], where the character state looks up the expected length and
  // checks each further byte against it.
  p.buffer[0] = b;
  p.length = 1;
  // Half-width katakana in Shift-JIS is complete with its first byte; waiting for another would
  // hold the key back.
  if (n == 1) {
    finish_character(p, out);
    return;
  }
  p.state = State::character;
}

// Up to three numeric parameters; -1 where one is missing.
struct Params {
  int value[3] = {-1, -1, -1};
  int count = 0;
};

// Reads the buffer as decimal numbers split by semicolons: "1;5" gives 1 and 5 with count 2. The
// count reaches to the last parameter that has a digit, so ";5" gives -1 and 5, also with count 2.
Params parse_params(const TermKeyParser& p) {
  Params r;
  int index = 0;
  bool in_subparameter = false;
  for (int i = 0; i < p.length; ++i) {
    const uint8_t c = p.buffer[i];
    if (c == ';') {
      ++index;
      in_subparameter = false;
      continue;
    }
    // Digits after a colon are skipped up to the next semicolon, so "97:65;5" reads as 97 and 5.
    if (c == ':') {
      in_subparameter = true;
      continue;
    }
    if (c < '0' || c > '9' || in_subparameter || index >= 3) continue;
    int& v = r.value[index];
    if (v < 0) v = 0;
    // Further digits are ignored once the value has six, which caps it at 999999 and keeps the int
    // from overflowing.
    if (v < 100000) v = v * 10 + (c - '0');
    if (index + 1 > r.count) r.count = index + 1;
  }
  return r;
}

// A key given by its character and the modifiers of xterm's encoding
// (1 + shift 1 + alt 2 + ctrl 4).
void push_code_with_modifiers(std::vector<TermKey>& out, int code, int modifiers) {
  // Also turns away a missing parameter, which arrives as -1.
  if (code <= 0 || code >= 0x80) return;
  // The value 5 is 1 + 4, so ctrl is held. The test for more than 1 matters for a missing value:
  // -1 - 1 is -2, which has the ctrl bit set.
  const bool ctrl = modifiers > 1 && ((modifiers - 1) & 4);
  if (ctrl && ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))) {
    // Keeping the low five bits gives the control code for either case: 'a' (97) and 'A' (65) both
    // become 1.
    term_keys_ascii(static_cast<uint8_t>((code & 0x1F)), out);
    return;
  }
  term_keys_ascii(static_cast<uint8_t>(code), out);
}

// The first number names the key. A modifier in the second is ignored except for 27, and a missing
// number is -1 and gives no key.
void tilde_key(const Params& params, std::vector<TermKey>& out) {
  switch (params.value[0]) {
    case 1:
    case 7:
      return push_special(out, kScanHome);
    case 2:
      return push_special(out, kScanInsert);
    case 3:
      return push_delete(out);
    case 4:
    case 8:
      return push_special(out, kScanHelp);
    case 5:
      // The names are crossed: 5 is Page Up and gives roll down, 6 is Page Down and gives roll up.
      return push_special(out, kScanRollDown);
    case 6:
      return push_special(out, kScanRollUp);
    case 11: case 12: case 13: case 14: case 15:
      return push_fkey(out, params.value[0] - 10);
    // The numbering skips 16, so the offset grows by one: 15 - 10 is F5 and 17 - 11 is F6.
    case 17: case 18: case 19: case 20: case 21:
      return push_fkey(out, params.value[0] - 11);
    case 23:
      return push_special(out, kScanVf1);
    case 24:
      return push_special(out, kScanVf2);
    case 27:  // xterm's modifyOtherKeys: 27 ; modifiers ; code ~
      return push_code_with_modifiers(out, params.value[2], params.value[1]);
    default:
      return;  // other function keys and paste brackets
  }
}

void finish_csi(TermKeyParser& p, uint8_t final_byte, std::vector<TermKey>& out) {
  p.state = State::ground;
  for (int i = 0; i < p.length; ++i) {
    const uint8_t c = p.buffer[i];
    // Private markers (replies, mouse reports) and intermediates: no key.
    if (c == '<' || c == '=' || c == '>' || c == '?' || c < 0x30) {
      p.length = 0;
      return;
    }
  }
  // The numbers must be copied out before the length is cleared, as parse_params reads the buffer
  // up to that length.
  const Params params = parse_params(p);
  p.length = 0;
  switch (final_byte) {
    case 'A': return push_up(out);
    case 'B': return push_down(out);
    case 'C': return push_right(out);
    case 'D': return push_left(out);
    case 'H': return push_special(out, kScanHome);
    case 'F': return push_special(out, kScanHelp);
    case 'P': return push_fkey(out, 1);
    case 'Q': return push_fkey(out, 2);
    case 'S': return push_fkey(out, 4);
    case 'R':
      // ESC [ 1 ; 2 R is both shift+F3 and a report of row 1, column 2, so expect_report has to
      // decide. The parser clears neither expect_report nor has_report; that is left to the
      // caller.
      if (p.expect_report && params.count == 2 && params.value[0] >= 1 && params.value[1] >= 1) {
        p.has_report = true;
        p.report_row = params.value[0];
        p.report_col = params.value[1];
        return;
      }
      // F3, also with modifiers (1 ; m); anything else is a stray report.
      if (params.count == 0 || params.value[0] == 1) push_fkey(out, 3);
      return;
    case 'Z':
      return term_keys_ascii(0x09, out);  // shift+TAB
    case '~':
      return tilde_key(params, out);
    case 'u':  // fixterms / kitty: code ; modifiers u
      return push_code_with_modifiers(out, params.value[0], params.value[1]);
    default:
      return;
  }
}

// Modifier digits collected before the final byte are discarded, so ESC O 2 D is a plain left
// arrow.
void finish_ss3(TermKeyParser& p, uint8_t final_byte, std::vector<TermKey>& out) {
  p.state = State::ground;
  p.length = 0;
  switch (final_byte) {
    case 'A': return push_up(out);
    case 'B': return push_down(out);
    case 'C': return push_right(out);
    case 'D': return push_left(out);
    case 'H': return push_special(out, kScanHome);
    case 'F': return push_special(out, kScanHelp);
    case 'P': return push_fkey(out, 1);
    case 'Q': return push_fkey(out, 2);
    case 'R': return push_fkey(out, 3);
    case 'S': return push_fkey(out, 4);
    case 'M': return term_keys_ascii('\r', out);  // keypad ENTER
    case 'X': return term_keys_ascii('=', out);
    default:
      // The application keypad: j..y are * + , - . / 0..9.
      if (final_byte >= 'j' && final_byte <= 'y') {
        term_keys_ascii(static_cast<uint8_t>("*+,-./0123456789"[final_byte - 'j']), out);
      }
      return;
  }
}

}  // namespace

void term_keys_ascii(uint8_t b, std::vector<TermKey>& out) {
  switch (b) {
    case 0x0D:
    case 0x0A:
      return push(out, kScanReturn, 0x0D, 0x0D);
    case 0x09:
      return push(out, kScanTab, 0x09, 0x09);
    // Terminals differ in which of the two bytes their backspace key sends, so both give the same
    // entry.
    case 0x08:
    case 0x7F:
      return push(out, kScanBackspace, 0x08, 0x08);
    case 0x1B:
      return push_esc(out);
    case 0x00:
      return;  // CTRL+@ gives no key
    default:
      break;
  }
  // kScanOf has 128 entries, so larger values must not reach the lookups below.
  if (b >= 0x80) return;
  // CTRL+A arrives as 0x01; adding 0x40 gives 'A', whose scan code is 0x1D, while code and console
  // byte stay 0x01.
  if (b < 0x20) {
    // CTRL with a letter or with @ [ \ ] ^ _: the key's scan code.
    return push(out, kScanOf[b + 0x40], b, b);
  }
  push(out, kScanOf[b], b, b);
}

void term_keys_feed(TermKeyParser& p, uint8_t b, std::vector<TermKey>& out) {
  switch (p.state) {
    case State::ground:
      return ground(p, b, out);
    case State::escape:
      if (b == '[') {
        p.state = State::csi;
        p.length = 0;
        return;
      }
      if (b == 'O') {
        p.state = State::ss3;
        p.length = 0;
        return;
      }
      if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
        p.state = State::string;  // OSC, DCS, SOS, PM, APC: a reply, no key
        return;
      }
      // ESC and then a byte that starts no sequence: both are keys.
      push_esc(out);
      p.state = State::ground;
      return ground(p, b, out);
    case State::csi:
      // Linux console keys F1 to F5 come as ESC [ [ A to E. This test must precede the one for
      // final bytes, because '[' lies in that range.
      if (p.length == 0 && b == '[') {
        p.state = State::linux_fkey;
        return;
      }
      if (b >= 0x40 && b <= 0x7E) return finish_csi(p, b, out);
      if (b >= 0x20 && b <= 0x3F) {
        if (p.length < static_cast<int>(sizeof p.buffer)) {
          p.buffer[p.length++] = b;
        } else {
          // The buffer holds 32 bytes. The 33rd moves on to a state that swallows the rest up to
          // the final byte, so the tail of the sequence is not typed as text.
          p.state = State::csi_overlong;
        }
        return;
      }
      // A byte no sequence holds: the sequence was broken off.
      p.state = State::ground;
      p.length = 0;
      return ground(p, b, out);
    case State::csi_overlong:
      if (b >= 0x20 && b <= 0x3F) return;
      p.state = State::ground;
      p.length = 0;
      // The final byte belongs to the dropped sequence; any other byte broke it off and is handled
      // afresh.
      if (b >= 0x40 && b <= 0x7E) return;
      return ground(p, b, out);
    case State::linux_fkey:
      p.state = State::ground;
      if (b >= 'A' && b <= 'E') return push_fkey(out, b - 'A' + 1);
      // Any other printable byte ends the sequence without a key.
      if (b >= 0x20 && b <= 0x7E) return;
      return ground(p, b, out);
    case State::ss3:
      // Some terminals put a modifier between SS3 and the final byte.
      if ((b >= '0' && b <= '9') || b == ';') {
        // Only the length matters later: it tells term_keys_timeout that this was more than ESC O
        // typed by hand. When the buffer is full, further bytes are dropped.
        if (p.length < static_cast<int>(sizeof p.buffer)) p.buffer[p.length++] = b;
        return;
      }
      if (b >= 0x40 && b <= 0x7E) return finish_ss3(p, b, out);
      p.state = State::ground;
      p.length = 0;
      return ground(p, b, out);
    case State::string:
      if (b == 0x07) p.state = State::ground;
      else if (b == 0x1B) p.state = State::string_escape;
      return;
    case State::string_escape:
      if (b == '\\') {
        p.state = State::ground;
        return;
      }
      // Not a string terminator: that ESC begins something new.
      p.state = State::escape;
      // Handles the byte as the one after an ESC. The call nests only once, since the escape state
      // does not call back here.
      return term_keys_feed(p, b, out);
    case State::character:
      // The length doubles as the index of the byte being checked, 1 for the first after the lead.
      if (term_char_continues(p.charset, p.buffer[0], p.length, b)) {
        p.buffer[p.length++] = b;
        if (p.length >= term_char_length(p.charset, p.buffer[0])) finish_character(p, out);
        return;
      }
      // The broken character is dropped; the byte stands for itself.
      p.state = State::ground;
      p.length = 0;
      return ground(p, b, out);
  }
}

bool term_keys_waiting(const TermKeyParser& p) { return p.state != State::ground; }

void term_keys_timeout(TermKeyParser& p, std::vector<TermKey>& out) {
  // State and length are copied so that the parser can be reset once for all cases and still be
  // judged by what it held.
  const State state = p.state;
  const int length = p.length;
  p.state = State::ground;
  p.length = 0;
  switch (state) {
    case State::escape:
    case State::string_escape:
      push_esc(out);
      return;
    case State::ss3:
      // ESC O typed by hand, not a sequence.
      if (length == 0) {
        push_esc(out);
        term_keys_ascii('O', out);
      }
      return;
    case State::csi:
      // With parameter bytes already in, it was a real sequence that broke off, so nothing goes
      // out.
      if (length == 0) {
        push_esc(out);
        term_keys_ascii('[', out);
      }
      return;
    default:
      return;
  }
}
