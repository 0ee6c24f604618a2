#include "terminal/console_keys.h"

#include "text/sjis_codec.h"

namespace {

// A half of a character without its other half: no character Shift-JIS
// has, so console input refuses it.
constexpr uint32_t kBroken = 0xFFFD;

void append_csi(std::string& out, const char* body) {
  out += "\033[";
  out += body;
}

bool is_high_surrogate(uint16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(uint16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string console_key_bytes(ConsoleKeys& keys, const ConsoleKeyRecord& k) {
  std::string out;
  const uint16_t c = k.character;
  // A first half kept for a second that does not come is refused when
  // another character comes in its place.
  if (keys.high_surrogate && c && !is_low_surrogate(c)) {
    keys.high_surrogate = 0;
    append_utf8(out, kBroken);
  }
  const uint32_t state = k.control_state;
  const bool shift = state & kShiftPressed;
  const bool ctrl = state & (kLeftCtrlPressed | kRightCtrlPressed);
  // ALT without CTRL: CTRL+ALT is AltGr on many keyboards, which types a
  // character of its own.
  const bool alt = (state & (kLeftAltPressed | kRightAltPressed)) && !ctrl;
  const bool enhanced = state & kEnhancedKey;
  switch (k.virtual_key) {
    case kVkUp: append_csi(out, "A"); return out;
    case kVkDown: append_csi(out, "B"); return out;
    case kVkRight: append_csi(out, "C"); return out;
    case kVkLeft: append_csi(out, "D"); return out;
    case kVkHome: append_csi(out, "H"); return out;
    case kVkEnd: append_csi(out, "F"); return out;
    case kVkInsert: append_csi(out, "2~"); return out;
    case kVkDelete:
      // The keypad's DEL with NUM LOCK on types its decimal point.
      if (!enhanced && c) break;
      append_csi(out, "3~");
      return out;
    case kVkPrior: append_csi(out, "5~"); return out;
    case kVkNext: append_csi(out, "6~"); return out;
    case kVkF1: out += "\033OP"; return out;
    case kVkF1 + 1: out += "\033OQ"; return out;
    case kVkF1 + 2: out += "\033OR"; return out;
    case kVkF1 + 3: out += "\033OS"; return out;
    case kVkF1 + 4: append_csi(out, "15~"); return out;
    case kVkF1 + 5: append_csi(out, "17~"); return out;
    case kVkF1 + 6: append_csi(out, "18~"); return out;
    case kVkF1 + 7: append_csi(out, "19~"); return out;
    case kVkF1 + 8: append_csi(out, "20~"); return out;
    case kVkF1 + 9: append_csi(out, "21~"); return out;
    case kVkF1 + 10: append_csi(out, "23~"); return out;
    case kVkF1 + 11: append_csi(out, "24~"); return out;
    case kVkReturn:
      if (enhanced) {
        out += "\033OM";  // the keypad's ENTER
        return out;
      }
      break;
    case kVkTab:
      if (shift) {
        append_csi(out, "Z");
        return out;
      }
      break;
    case kVkBack:
      out += ctrl ? '\x08' : '\x7F';
      return out;
    case kVkSpace:
      if (ctrl) {
        out += '\0';
        return out;
      }
      break;
    default: break;
  }
  if (c == 0) return out;
  if (is_high_surrogate(c)) {
    keys.high_surrogate = c;
    return out;
  }
  uint32_t code = c;
  if (is_low_surrogate(c)) {
    code = keys.high_surrogate ? 0x10000 + ((static_cast<uint32_t>(keys.high_surrogate) - 0xD800) << 10) + (c - 0xDC00)
                               : kBroken;
    keys.high_surrogate = 0;
  }
  if (alt) out += '\033';
  append_utf8(out, code);
  return out;
}

void console_keys_take(ConsoleKeys& keys, const ConsoleKeyRecord& record, std::vector<TermKey>& out) {
  if (!record.down) return;
  const std::string bytes = console_key_bytes(keys, record);
  if (bytes.empty()) return;
  for (uint16_t repeat = 0; repeat < (record.repeat ? record.repeat : 1); ++repeat) {
    for (const char b : bytes) term_keys_feed(keys.parser, static_cast<uint8_t>(b), out);
    // Each key comes whole: a lone ESC is the ESC key at once.
    if (keys.parser.state != TermKeyParser::State::ground) term_keys_timeout(keys.parser, out);
  }
}
