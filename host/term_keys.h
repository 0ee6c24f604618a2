// The key parser: bytes a terminal sends for the keys pressed, as the
// PC-9801 keyboard BIOS would report them and as the MS-DOS console would
// deliver them. Pure: the caller reads the terminal and keeps the time.
#ifndef KANATUNE_HOST_TERM_KEYS_H_
#define KANATUNE_HOST_TERM_KEYS_H_

#include <cstdint>
#include <vector>

#include "host/machine.h"
#include "host/term_charset.h"

// One entry of the input stream. A double-byte character comes as two
// entries, lead byte then trail byte.
struct TermKey {
  KeyEvent key;
  int console;  // the byte console input delivers for it, -1 for none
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

struct TermKeyParser {
  TermCharset charset = TermCharset::utf8;
  // Set while the caller waits for a cursor position report; a report then
  // lands in report_row/report_col (1-based) instead of being taken for a
  // modified F3.
  bool expect_report = false;
  bool has_report = false;
  int report_row = 0;
  int report_col = 0;

  // Parser state.
  enum class State : uint8_t { ground, escape, csi, csi_overlong, linux_fkey, ss3, string,
                               string_escape, character };
  State state = State::ground;
  uint8_t buffer[32] = {};
  int length = 0;
  bool after_cr = false;
};

// Takes one byte; appends the entries it completes.
void term_keys_feed(TermKeyParser& parser, uint8_t byte, std::vector<TermKey>& out);

// True while the bytes so far may still become a longer sequence: then the
// caller waits a short while for more and, when none come, calls
// term_keys_timeout.
bool term_keys_waiting(const TermKeyParser& parser);

// No byte came for a while: a lone ESC is the ESC key, an unfinished
// sequence is dropped.
void term_keys_timeout(TermKeyParser& parser, std::vector<TermKey>& out);

// The entry for a byte below 0x80 as the keyboard sends it (printable ASCII
// and control codes), appended unless no key gives it.
void term_keys_ascii(uint8_t byte, std::vector<TermKey>& out);

#endif  // KANATUNE_HOST_TERM_KEYS_H_
