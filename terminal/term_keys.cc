#include "terminal/term_keys.h"

#include <array>

#include "text/sjis_codec.h"

namespace {

using State = TermKeyParser::State;

// PC-9801 scan codes of the character keys, by the ASCII characters the key
// gives unshifted and shifted.
struct CharKey {
  uint8_t scan;
  char plain;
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

// A key as the keyboard BIOS reports it and the byte console input gives
// for it (-1 none).
struct Key {
  uint8_t scan;
  uint8_t code;
  int16_t console;
};

constexpr Key kNoKey{0, 0, -2};
constexpr Key kEsc{kScanEsc, 0x1B, 0x1B};
constexpr Key kReturn{kScanReturn, 0x0D, 0x0D};
constexpr Key kTab{kScanTab, 0x09, 0x09};
constexpr Key kBackspace{kScanBackspace, 0x08, 0x08};
// The cursor keys give the console's cursor codes.
constexpr Key kUp{kScanUp, 0, 0x0B};
constexpr Key kDown{kScanDown, 0, 0x0A};
constexpr Key kRight{kScanRight, 0, 0x0C};
constexpr Key kLeft{kScanLeft, 0, 0x08};
constexpr Key kHome{kScanHome, 0, -1};
constexpr Key kHelp{kScanHelp, 0, -1};  // END
constexpr Key kRollUp{kScanRollUp, 0, -1};
constexpr Key kRollDown{kScanRollDown, 0, -1};
constexpr Key kInsert{kScanInsert, 0, -1};
constexpr Key kDelete{kScanDelete, 0x7F, 0x7F};
constexpr Key kVf1{kScanVf1, 0, -1};
constexpr Key kVf2{kScanVf2, 0, -1};
constexpr Key fkey(int n) { return Key{static_cast<uint8_t>(kScanF1 + n - 1), 0, -1}; }

// The key of a byte below 0x80 as the keyboard sends it: printable ASCII
// and the control codes, each control code its own key (CTRL+J is not RET).
constexpr Key ascii(uint8_t b) {
  switch (b) {
    case 0x0D: return kReturn;
    case 0x09: return kTab;
    case 0x08:
    case 0x7F: return kBackspace;  // the terminal's Backspace sends DEL
    case 0x1B: return kEsc;
    case 0x00: return kNoKey;      // CTRL+@ gives no key
    default: break;
  }
  if (b >= 0x80) return kNoKey;
  // CTRL with a letter or with @ [ \ ] ^ _: that key's scan code.
  const uint8_t scan = b < 0x20 ? kScanOf[b + 0x40] : kScanOf[b];
  return Key{scan, b, b};
}

// How a sequence ends: the final byte after CSI (ESC [) or SS3 (ESC O).
enum Form : uint8_t { kCsi = 1, kSs3 = 2 };
enum class Action : uint8_t {
  key,     // the key of the entry
  tilde,   // CSI number ~: the key by the number (kTildeKeys)
  code,    // CSI code ; modifiers u: the key by its character (fixterms, kitty)
  report,  // CSI row ; column R: a cursor position report, else F3
};

struct Final {
  uint8_t final_byte;
  uint8_t forms;
  Action action;
  Key key;
};

// Every key of a sequence with its final byte, in one table. Modifiers in
// the parameters are ignored except where the action looks at them.
constexpr Final kFinals[] = {
    {'A', kCsi | kSs3, Action::key, kUp},
    {'B', kCsi | kSs3, Action::key, kDown},
    {'C', kCsi | kSs3, Action::key, kRight},
    {'D', kCsi | kSs3, Action::key, kLeft},
    {'H', kCsi | kSs3, Action::key, kHome},
    {'F', kCsi | kSs3, Action::key, kHelp},
    {'P', kCsi | kSs3, Action::key, fkey(1)},
    {'Q', kCsi | kSs3, Action::key, fkey(2)},
    {'R', kSs3, Action::key, fkey(3)},
    {'R', kCsi, Action::report, fkey(3)},
    {'S', kCsi | kSs3, Action::key, fkey(4)},
    {'Z', kCsi, Action::key, kTab},         // shift+TAB
    {'~', kCsi, Action::tilde, kNoKey},
    {'u', kCsi, Action::code, kNoKey},
    // The keypad in application mode; its ENTER is RET.
    {'M', kSs3, Action::key, kReturn},
    {'X', kSs3, Action::key, ascii('=')},
    {'j', kSs3, Action::key, ascii('*')},
    {'k', kSs3, Action::key, ascii('+')},
    {'l', kSs3, Action::key, ascii(',')},
    {'m', kSs3, Action::key, ascii('-')},
    {'n', kSs3, Action::key, ascii('.')},
    {'o', kSs3, Action::key, ascii('/')},
    {'p', kSs3, Action::key, ascii('0')},
    {'q', kSs3, Action::key, ascii('1')},
    {'r', kSs3, Action::key, ascii('2')},
    {'s', kSs3, Action::key, ascii('3')},
    {'t', kSs3, Action::key, ascii('4')},
    {'u', kSs3, Action::key, ascii('5')},
    {'v', kSs3, Action::key, ascii('6')},
    {'w', kSs3, Action::key, ascii('7')},
    {'x', kSs3, Action::key, ascii('8')},
    {'y', kSs3, Action::key, ascii('9')},
};

struct NumberKey {
  int number;
  Key key;
};

// CSI number ~ (vt220 and xterm).
constexpr NumberKey kTildeKeys[] = {
    {1, kHome},      {2, kInsert},    {3, kDelete},    {4, kHelp},      {5, kRollDown},
    {6, kRollUp},    {7, kHome},      {8, kHelp},      {11, fkey(1)},   {12, fkey(2)},
    {13, fkey(3)},   {14, fkey(4)},   {15, fkey(5)},   {17, fkey(6)},   {18, fkey(7)},
    {19, fkey(8)},   {20, fkey(9)},   {21, fkey(10)},  {23, kVf1},      {24, kVf2},
};

// CSI code u of the kitty protocol for the keys that have no character:
// the functional keys and the keypad, which "disambiguate" reports apart.
constexpr NumberKey kKittyKeys[] = {
    {27, kEsc},          {13, kReturn},        {9, kTab},            {127, kBackspace},
    {57399, ascii('0')}, {57400, ascii('1')},  {57401, ascii('2')},  {57402, ascii('3')},
    {57403, ascii('4')}, {57404, ascii('5')},  {57405, ascii('6')},  {57406, ascii('7')},
    {57407, ascii('8')}, {57408, ascii('9')},  {57409, ascii('.')},  {57410, ascii('/')},
    {57411, ascii('*')}, {57412, ascii('-')},  {57413, ascii('+')},  {57414, kReturn},
    {57415, ascii('=')}, {57416, ascii(',')},  {57417, kLeft},       {57418, kRight},
    {57419, kUp},        {57420, kDown},       {57421, kRollDown},   {57422, kRollUp},
    {57423, kHome},      {57424, kHelp},       {57425, kInsert},     {57426, kDelete},
};

template <size_t N>
Key find_number(const NumberKey (&table)[N], int number) {
  for (const NumberKey& k : table) {
    if (k.number == number) return k.key;
  }
  return kNoKey;
}

void push(std::vector<TermKey>& out, const Key& k) {
  if (k.console == kNoKey.console) return;
  TermKey t{KeyEvent{k.scan, k.code}, {0, 0}, 0, false};
  if (k.console >= 0) {
    t.console[0] = static_cast<uint8_t>(k.console);
    t.console_length = 1;
  }
  out.push_back(t);
}

// A character typed in the terminal, by its Windows-31J code: one key.
void push_character(std::vector<TermKey>& out, int sjis) {
  if (sjis == kTermCharMore) return;
  if (sjis < 0) {
    out.push_back(TermKey{KeyEvent{kScanUnknown, 0}, {0, 0}, 0, true});
    return;
  }
  if (sjis < 0x80) return push(out, ascii(static_cast<uint8_t>(sjis)));
  if (sjis < 0x100) {
    // Half-width katakana: the character code of a kana key.
    const auto b = static_cast<uint8_t>(sjis);
    out.push_back(TermKey{KeyEvent{kScanUnknown, b}, {b, 0}, 1, false});
    return;
  }
  // A double-byte character comes from no key of the keyboard BIOS: a key
  // without a character code, which no allowed set holds.
  out.push_back(TermKey{KeyEvent{kScanUnknown, 0},
                        {static_cast<uint8_t>(sjis >> 8), static_cast<uint8_t>(sjis & 0xFF)},
                        2, false});
}

// The key of a character code with xterm's modifiers (1 + shift 1 + alt 2 +
// ctrl 4): CSI code ; modifiers u and CSI 27 ; modifiers ; code ~.
void push_code(std::vector<TermKey>& out, int code, int modifiers) {
  if (code <= 0) return;
  const Key special = find_number(kKittyKeys, code);
  if (special.console != kNoKey.console) return push(out, special);
  if (code >= 0xE000 && code <= 0xF8FF) return;  // other keys of the protocol
  const int mods = modifiers > 1 ? modifiers - 1 : 0;
  if (code >= 0x80) return push_character(out, unicode_to_sjis(static_cast<uint32_t>(code)));
  const bool letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
  if ((mods & 4) && (letter || (code >= '@' && code <= '_'))) {
    return push(out, ascii(static_cast<uint8_t>(code & 0x1F)));
  }
  if ((mods & 1) && code >= 'a' && code <= 'z') code -= 'a' - 'A';
  push(out, ascii(static_cast<uint8_t>(code)));
}

// Up to three numeric parameters; -1 where one is missing.
struct Params {
  int value[3] = {-1, -1, -1};
  int count = 0;
};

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
    if (c == ':') {
      in_subparameter = true;
      continue;
    }
    if (c < '0' || c > '9' || in_subparameter || index >= 3) continue;
    int& v = r.value[index];
    if (v < 0) v = 0;
    if (v < 100000) v = v * 10 + (c - '0');
    if (index + 1 > r.count) r.count = index + 1;
  }
  return r;
}

void finish_sequence(TermKeyParser& p, Form form, uint8_t final_byte, std::vector<TermKey>& out) {
  p.state = State::ground;
  const uint8_t marker = p.length > 0 ? p.buffer[0] : 0;
  bool plain = true;
  for (int i = 0; i < p.length; ++i) {
    const uint8_t c = p.buffer[i];
    // Private markers (replies, mouse reports) and intermediates: no key.
    if (c == '<' || c == '=' || c == '>' || c == '?' || c < 0x30) plain = false;
  }
  const Params params = parse_params(p);
  p.length = 0;
  if (!plain) {
    if (form == kCsi && marker == '?' && final_byte == 'u') p.has_kitty_reply = true;
    return;
  }
  for (const Final& f : kFinals) {
    if (f.final_byte != final_byte || !(f.forms & form)) continue;
    switch (f.action) {
      case Action::key:
        return push(out, f.key);
      case Action::tilde:
        if (params.value[0] == 27) {  // xterm's modifyOtherKeys: 27 ; modifiers ; code ~
          return push_code(out, params.value[2], params.value[1]);
        }
        return push(out, find_number(kTildeKeys, params.value[0]));
      case Action::code:
        return push_code(out, params.value[0], params.value[1]);
      case Action::report:
        if (p.expect_report && params.count == 2 && params.value[0] >= 1 && params.value[1] >= 1) {
          p.has_report = true;
          p.report_row = params.value[0];
          p.report_col = params.value[1];
          return;
        }
        // F3, also with modifiers (1 ; m); anything else is a stray report.
        if (params.count == 0 || params.value[0] == 1) push(out, f.key);
        return;
    }
  }
}

// A DCS reply: DECRQSS for DECSCUSR answers 1 $ r Ps SP q.
void finish_string(TermKeyParser& p) {
  p.state = State::ground;
  const int n = p.length;
  p.length = 0;
  if (!p.string_is_dcs || n < 5) return;
  const uint8_t* s = p.buffer;
  if (s[0] != '1' || s[1] != '$' || s[2] != 'r' || s[n - 2] != ' ' || s[n - 1] != 'q') return;
  int style = 0;
  for (int i = 3; i < n - 2; ++i) {
    if (s[i] < '0' || s[i] > '9') return;
    style = style * 10 + (s[i] - '0');
    if (style > 6) return;  // also before a long number overflows
  }
  p.has_cursor_style = true;
  p.cursor_style = style;
}

void ground(TermKeyParser& p, uint8_t b, std::vector<TermKey>& out) {
  if (b == 0x1B) {
    p.state = State::escape;
    return;
  }
  if (b < 0x80) return push(out, ascii(b));
  const int r = term_char_add(p.charset, p.character, b);
  if (r == kTermCharMore) {
    p.state = State::character;
    return;
  }
  push_character(out, r);
}

}  // namespace

void term_keys_feed(TermKeyParser& p, uint8_t b, std::vector<TermKey>& out) {
  switch (p.state) {
    case State::ground:
      return ground(p, b, out);
    case State::escape:
      p.length = 0;
      if (b == '[') {
        p.state = State::csi;
        return;
      }
      if (b == 'O') {
        p.state = State::ss3;
        return;
      }
      if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
        p.state = State::string;  // OSC, DCS, SOS, PM, APC: a reply, no key
        p.string_is_dcs = b == 'P';
        return;
      }
      // ESC and then a byte that starts no sequence: both are keys, unless
      // the ESC key has a sequence of its own.
      if (!p.kitty) push(out, kEsc);
      p.state = State::ground;
      return ground(p, b, out);
    case State::csi:
      if (p.length == 0 && b == '[') {
        p.state = State::linux_fkey;
        return;
      }
      if (b >= 0x40 && b <= 0x7E) return finish_sequence(p, kCsi, b, out);
      if (b >= 0x20 && b <= 0x3F) {
        if (p.length < static_cast<int>(sizeof p.buffer)) {
          p.buffer[p.length++] = b;
        } else {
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
      if (b >= 0x40 && b <= 0x7E) return;
      return ground(p, b, out);
    case State::linux_fkey:
      p.state = State::ground;
      if (b >= 'A' && b <= 'E') return push(out, fkey(b - 'A' + 1));
      if (b >= 0x20 && b <= 0x7E) return;
      return ground(p, b, out);
    case State::ss3:
      // Some terminals put a modifier between SS3 and the final byte.
      if ((b >= '0' && b <= '9') || b == ';') {
        if (p.length < static_cast<int>(sizeof p.buffer)) p.buffer[p.length++] = b;
        return;
      }
      if (b >= 0x40 && b <= 0x7E) return finish_sequence(p, kSs3, b, out);
      p.state = State::ground;
      p.length = 0;
      return ground(p, b, out);
    case State::string:
      if (b == 0x07) return finish_string(p);
      if (b == 0x1B) {
        p.state = State::string_escape;
      } else if (b == 0x18 || b == 0x1A) {
        p.state = State::ground;  // CAN, SUB: cancelled
        p.length = 0;
      } else if (p.length < static_cast<int>(sizeof p.buffer)) {
        p.buffer[p.length++] = b;
      }
      return;
    case State::string_escape:
      if (b == '\\') return finish_string(p);
      // Not a string terminator: that ESC begins something new.
      p.length = 0;
      p.state = State::escape;
      return term_keys_feed(p, b, out);
    case State::character: {
      const int r = term_char_add(p.charset, p.character, b);
      if (r == kTermCharMore) return;
      p.state = State::ground;
      if (r != kTermCharBroken) return push_character(out, r);
      // The broken character is refused; the byte stands for itself.
      push_character(out, kTermCharLacking);
      return ground(p, b, out);
    }
  }
}

int term_keys_wait_ms(const TermKeyParser& p) {
  if (p.kitty || p.state == State::ground) return -1;
  return p.state == State::escape ? kEscapeDelayMs : kSequenceDelayMs;
}

void term_keys_timeout(TermKeyParser& p, std::vector<TermKey>& out) {
  const State state = p.state;
  const int length = p.length;
  p.state = State::ground;
  p.length = 0;
  if (state == State::character) {
    p.character.length = 0;
    return push_character(out, kTermCharLacking);
  }
  if (p.kitty) return;  // never a key: the terminal sends whole ones
  switch (state) {
    case State::escape:
    case State::string_escape:
      return push(out, kEsc);
    case State::ss3:
      // ESC O typed by hand, not a sequence.
      if (length == 0) {
        push(out, kEsc);
        push(out, ascii('O'));
      }
      return;
    case State::csi:
      if (length == 0) {
        push(out, kEsc);
        push(out, ascii('['));
      }
      return;
    default:
      return;
  }
}
