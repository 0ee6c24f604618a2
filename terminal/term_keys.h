// The key decoder: bytes a terminal sends for the keys pressed, as the
// PC-9801 keyboard BIOS would report them and as the MS-DOS console would
// deliver them, and the terminal's replies to the questions asked at start.
// Pure: the caller reads the terminal and keeps the time.
#ifndef KANATUNE_TERMINAL_TERM_KEYS_H_
#define KANATUNE_TERMINAL_TERM_KEYS_H_

#include <cstdint>
#include <vector>

#include "machine/machine.h"
#include "terminal/term_charset.h"

// One key. A character typed in the terminal is one key, whatever its
// length; console input delivers its Shift-JIS bytes one after the other.
struct TermKey {
  KeyEvent key;
  uint8_t console[2];
  uint8_t console_length;  // 0: console input delivers nothing for it
  bool refused;            // a character Shift-JIS lacks: console input beeps
};

// PC-9801 scan codes of the keys without a character of their own.
constexpr uint8_t kScanEsc = 0x00;
constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kScanTab = 0x0F;
constexpr uint8_t kScanReturn = 0x1C;
constexpr uint8_t kScanSpace = 0x34;
constexpr uint8_t kScanRollUp = 0x36;
constexpr uint8_t kScanRollDown = 0x37;
constexpr uint8_t kScanInsert = 0x38;
constexpr uint8_t kScanDelete = 0x39;
constexpr uint8_t kScanUp = 0x3A;
constexpr uint8_t kScanLeft = 0x3B;
constexpr uint8_t kScanRight = 0x3C;
constexpr uint8_t kScanDown = 0x3D;
constexpr uint8_t kScanHome = 0x3E;
constexpr uint8_t kScanHelp = 0x3F;
constexpr uint8_t kScanVf1 = 0x52;
constexpr uint8_t kScanVf2 = 0x53;
constexpr uint8_t kScanF1 = 0x62;  // F1..F10 are 0x62..0x6B
constexpr uint8_t kScanUnknown = 0x7F;

// A lone ESC is the ESC key when nothing follows within this time; a
// sequence begun with ESC [ or ESC O may go on this long after each byte.
constexpr int kEscapeDelayMs = 30;
constexpr int kSequenceDelayMs = 50;

struct TermKeyParser {
  TermCharset charset = TermCharset::utf8;
  // The terminal speaks the kitty keyboard protocol with "disambiguate
  // escape codes" on: the ESC key comes as a sequence of its own, so an ESC
  // byte always begins a sequence and nothing is timed.
  bool kitty = false;

  // Replies. While expect_report is set a cursor position report lands in
  // report_row/report_col (1-based) instead of being taken for a modified F3.
  bool expect_report = false;
  bool has_report = false;
  int report_row = 0;
  int report_col = 0;
  bool has_kitty_reply = false;   // CSI ? flags u: the terminal speaks the protocol
  bool has_cursor_style = false;  // DECRQSS answered for DECSCUSR
  int cursor_style = 0;

  // Decoder state.
  enum class State : uint8_t { ground, escape, csi, csi_overlong, linux_fkey, ss3, string,
                               string_escape, character };
  State state = State::ground;
  uint8_t buffer[32] = {};
  int length = 0;
  bool string_is_dcs = false;
  TermCharBuilder character;
};

// Takes one byte; appends the keys it completes.
void term_keys_feed(TermKeyParser& parser, uint8_t byte, std::vector<TermKey>& out);

// How long to wait for more before term_keys_timeout, in milliseconds; -1
// when there is nothing to time (nothing begun, or a kitty terminal).
int term_keys_wait_ms(const TermKeyParser& parser);

// Nothing came for that long: a lone ESC is the ESC key, ESC [ and ESC O
// typed by hand are those keys, anything unfinished is dropped.
void term_keys_timeout(TermKeyParser& parser, std::vector<TermKey>& out);

#endif  // KANATUNE_TERMINAL_TERM_KEYS_H_
