#include "terminal/terminal_machine.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "terminal/console_input.h"
#include "terminal/key_queue.h"
#include "machine/console_state.h"
#include "terminal/term_keys.h"
#include "terminal/term_locale.h"
#include "text/sjis_codec.h"
#include "terminal/term_output.h"
#include "terminal/term_restore.h"
#include "terminal/too_small.h"
#include "machine/vram.h"

namespace {

// How long a terminal may take to answer the questions asked at start.
constexpr int kProbeTimeoutMs = 500;

// The questions, answered in order: the kitty keyboard protocol, the
// cursor's shape (DECRQSS), and last how far a line character moves the
// cursor, whose answer every terminal gives.
constexpr char kKittyQuery[] = "\033[?u";
constexpr char kCursorShapeQuery[] = "\033P$q q\033\\";
// Kitty keyboard protocol: "disambiguate escape codes" on, and off again.
constexpr char kKittyOn[] = "\033[>1u";
constexpr char kKittyOff[] = "\033[<u";
// The keypad in application mode, so that its ENTER is a key of its own
// (ESC O M) and not the LF that CTRL+J sends; off again at the end.
constexpr char kKeypadOn[] = "\033=";
constexpr char kKeypadOff[] = "\033>";

long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Whether the handle is the controlling terminal that /dev/tty opened.
bool is_controlling_terminal(int fd) {
  const pid_t session = tcgetsid(fd);
  return session != -1 && session == getsid(0);
}

class TerminalMachine : public Machine {
 public:
  TerminalMachine(int tty, TermCharset charset, bool (*unsaved)()) : tty_(tty), unsaved_(unsaved) {
    parser_.charset = charset;
    presenter_.charset = charset;
    presenter_.erases_in_colour =
        term_erases_in_colour(std::getenv("TERM"), std::getenv("STY"), std::getenv("TMUX"));
    stdin_.charset = charset;
    stdin_file_ = !isatty(0) && fcntl(0, F_GETFD) != -1;
    for (int h = 0; h < 2; ++h) {
      handle_tty_[h] = isatty(h);
      handle_same_[h] = handle_tty_[h] && is_controlling_terminal(h);
    }
  }

  void start() {
    // The keyboard is read raw whatever the standard handles are.
    term_restore_raw();
    update_size();
    update_leave();
    write_now(kKeypadOn);
    probe();
  }

  void set_warning(const std::string& warning) { warning_ = warning; }

  KeyEvent read_key() override {
    KeyEvent key;
    while (!key_queue_take_key(queue_, &key)) wait_for_terminal(false);
    return key;
  }

  uint8_t read_console_byte() override {
    // A keyboard character is never half taken while standard input is a
    // file: the keyboard takes over only at its end.
    if (stdin_file_) {
      const int b = read_stdin_byte();
      if (b >= 0) return static_cast<uint8_t>(b);
      stdin_file_ = false;
    }
    for (;;) {
      uint8_t byte;
      switch (key_queue_take_console_byte(queue_, &byte)) {
        case ConsoleTake::byte: return byte;
        case ConsoleTake::refused: beep(); break;  // input that cannot be taken
        case ConsoleTake::none: wait_for_terminal(true); break;
      }
    }
  }

  void write_console_byte(uint8_t byte) override {
    if (console_feed(console_, byte) == ConsoleEffect::bell) beep();
  }

  void present_screen() override { present(false); }

  uint16_t device_info(int handle, int subfunction, uint16_t value) override {
    if (handle < 0 || handle > 1) return 0;
    if (!handle_tty_[handle]) return 0;
    if (subfunction == 1) {
      const bool raw = value & kDeviceRaw;
      if (raw != raw_[handle]) {
        raw_[handle] = raw;
        // The controlling terminal is raw throughout; another one follows.
        if (!handle_same_[handle]) term_restore_other_terminal(handle, raw);
      }
    }
    return static_cast<uint16_t>(0x80D3 | (raw_[handle] ? kDeviceRaw : 0));
  }

  uint8_t work_area_byte(uint16_t address) override {
    return console_work_area_byte(console_, address);
  }

  [[noreturn]] void exit_process(int status) override {
    std::fflush(nullptr);
    present(false);  // the shell goes on where the console cursor is
    std::string out = "\033[0m";
    if (too_small_) out += "\033[?25h\r\n";
    if (kitty_) out += kKittyOff;
    out += kKeypadOff;
    term_restore_exit(out);
    // On the terminal the picture covered the warning given at start: it is
    // said again below it.
    if (!warning_.empty() && isatty(2)) std::fputs(warning_.c_str(), stderr);
    std::exit(status);
  }

 private:
  void write_now(const std::string& s) {
    const char* data = s.data();
    size_t length = s.size();
    while (length > 0) {
      const ssize_t n = write(tty_, data, length);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // the terminal is gone; reading will tell
      }
      data += n;
      length -= static_cast<size_t>(n);
    }
  }

  void beep() { write_now("\a"); }

  // What a signal sends before the terminal settings go back.
  void update_leave() {
    std::string leave = "\033[0m" + term_user_cursor(presenter_) + "\033[?25h";
    if (kitty_) leave += kKittyOff;
    leave += kKeypadOff;
    leave += "\033[25;1H\r\n";
    if (leave != leave_) {
      leave_ = leave;
      term_restore_set_leave(leave_);
    }
  }

  void update_size() {
    winsize ws{};
    // A terminal that tells no size is taken to be large enough.
    if (ioctl(tty_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      width_ = ws.ws_col;
      height_ = ws.ws_row;
    } else {
      width_ = kScreenColumns;
      height_ = kScreenRows;
    }
    too_small_ = width_ < kScreenColumns || height_ < kScreenRows;
  }

  // Asks the questions and waits a while for the answers; read_terminal
  // takes them, also those that come after the wait.
  void probe() {
    std::string s = kKittyQuery;
    s += kCursorShapeQuery;
    s += "\033[H";
    term_encode(parser_.charset, 0x2500, s);
    s += "\033[6n";
    write_now(s);
    parser_.expect_report = true;
    const long deadline = now_ms() + kProbeTimeoutMs;
    while (parser_.expect_report) {
      const long left = deadline - now_ms();
      if (left <= 0) break;
      const int wait = term_keys_wait_ms(parser_);
      pollfd fd{tty_, POLLIN, 0};
      const int r = poll(&fd, 1, static_cast<int>(wait >= 0 && wait < left ? wait : left));
      if (r < 0 && errno != EINTR) break;
      if (r == 0 && wait >= 0) timeout_parser();
      if (r > 0 && !read_terminal()) break;
    }
  }

  void take_keys(const std::vector<TermKey>& keys) {
    for (const TermKey& k : keys) {
      if (too_small_) {
        take_key_while_too_small(k.key.code);
      } else {
        key_queue_put(queue_, k);
      }
    }
  }

  // Keys are read only while the program waits for one, so nothing is
  // half done when it ends here.
  void take_key_while_too_small(uint8_t code) {
    switch (too_small_key(notice_, code, unsaved_ && unsaved_())) {
      case TooSmallKey::leave: exit_process(0); break;
      case TooSmallKey::redraw: notice_shown_ = false; return;
      case TooSmallKey::beep: beep(); return;
    }
  }

  // A message outside the screens in the terminal's character set.
  std::string shown_text(const char* sjis) const {
    std::string utf8;
    if (!sjis_to_utf8(sjis, &utf8)) utf8 = "?";
    return term_text(presenter_.charset, utf8.c_str());
  }

  void timeout_parser() {
    std::vector<TermKey> keys;
    term_keys_timeout(parser_, keys);
    take_keys(keys);
  }

  void take_replies() {
    if (parser_.has_report) {
      // The probe's answer. Late, it still tells where the probe's glyph
      // left the cursor: the terminal answers in order.
      parser_.has_report = false;
      parser_.expect_report = false;
      const bool wide = parser_.report_col == 3;
      presenter_.ambiguous_known = true;
      if (wide != presenter_.ambiguous_wide) {
        presenter_.ambiguous_wide = wide;
        term_invalidate(presenter_);
      }
    }
    if (parser_.has_kitty_reply) {
      parser_.has_kitty_reply = false;
      if (!kitty_) {
        kitty_ = true;
        parser_.kitty = true;
        write_now(kKittyOn);
        update_leave();
      }
    }
    if (parser_.has_cursor_style) {
      parser_.has_cursor_style = false;
      presenter_.user_cursor_shape = parser_.cursor_style;
    }
  }

  // Reads what the terminal sent; false when it is gone.
  bool read_terminal() {
    uint8_t buf[512];
    const ssize_t n = read(tty_, buf, sizeof buf);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    std::vector<TermKey> keys;
    for (ssize_t i = 0; i < n; ++i) term_keys_feed(parser_, buf[i], keys);
    take_replies();
    take_keys(keys);
    return true;
  }

  void take_signals() {
    bool resized = term_restore_take_resized();
    bool left = false;
    if (term_restore_take_continued(left)) {
      // Back from a stop: the terminal's settings are the shell's, and
      // whatever the program sent at start may be gone with the picture.
      term_restore_raw();
      if (left) {
        write_now(kKeypadOn);
        if (kitty_) write_now(kKittyOn);
        term_after_leave(presenter_);
      } else {
        term_invalidate(presenter_);
        presenter_.cursor_shown = -1;
      }
      resized = true;
    }
    if (resized) {
      update_size();
      term_invalidate(presenter_);
      notice_shown_ = false;
      if (!too_small_) notice_.asking = false;
    }
  }

  void present(bool editing) {
    take_signals();
    if (too_small_) {
      if (!notice_shown_) {
        std::string first, second;
        too_small_lines(notice_, width_, height_, first, second);
        std::string out;
        term_present_too_small(presenter_, shown_text(first.c_str()), shown_text(second.c_str()), out);
        notice_shown_ = true;
        update_leave();
        write_now(out);
      }
      return;
    }
    std::string out;
    term_present_console(presenter_, frame_, &presented_generation_, console_, editing, out);
    if (out.empty()) return;
    // What a signal sends must already undo these bytes while they go out.
    update_leave();
    write_now(out);
  }

  // Shows the screen, then waits until the terminal sends something (or
  // what it began has waited long enough) and decodes it.
  void wait_for_terminal(bool console) {
    present(console);
    const int wake_fd = term_restore_wake_fd();
    pollfd fds[2] = {{tty_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int r = poll(fds, 2, term_keys_wait_ms(parser_));
    if (r < 0) return;  // a signal: its flags are looked at on the next round
    if (r == 0) {
      timeout_parser();
      return;
    }
    if (fds[1].revents & POLLIN) {
      term_restore_drain();
      take_signals();  // a new size before the keys typed at it
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!read_terminal()) std::exit(1);  // no terminal, no keys: waiting would never end
    }
  }

  // The next console byte of redirected standard input, -1 at its end.
  int read_stdin_byte() {
    for (;;) {
      if (stdin_out_pos_ < stdin_out_.size()) return static_cast<uint8_t>(stdin_out_[stdin_out_pos_++]);
      stdin_out_.clear();
      stdin_out_pos_ = 0;
      int refused = 0;
      if (stdin_pos_ < stdin_len_) {
        console_input_feed(stdin_, stdin_buf_[stdin_pos_++], stdin_out_, refused);
        if (refused > 0) beep();
        continue;
      }
      if (stdin_ended_) return -1;
      present(true);
      pollfd fds[2] = {{0, POLLIN, 0}, {term_restore_wake_fd(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) term_restore_drain();
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
      const ssize_t n = read(0, stdin_buf_, sizeof stdin_buf_);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        console_input_end(stdin_, refused);
        if (refused > 0) beep();
        stdin_ended_ = true;
        continue;
      }
      stdin_pos_ = 0;
      stdin_len_ = static_cast<int>(n);
    }
  }

  int tty_;
  TermKeyParser parser_;
  TermPresenter presenter_;
  TermFrame frame_;
  ConsoleState console_;
  KeyQueue queue_;
  bool kitty_ = false;
  std::string leave_;
  std::string warning_;  // about the locale, for the end too
  uint32_t presented_generation_ = 0;
  int width_ = kScreenColumns;
  int height_ = kScreenRows;
  bool too_small_ = false;
  bool notice_shown_ = false;
  TooSmallNotice notice_;
  bool (*unsaved_)() = nullptr;
  bool handle_tty_[2] = {false, false};
  bool handle_same_[2] = {false, false};
  bool raw_[2] = {false, false};
  bool stdin_file_ = false;
  ConsoleInput stdin_;
  std::string stdin_out_;
  size_t stdin_out_pos_ = 0;
  bool stdin_ended_ = false;
  uint8_t stdin_buf_[4096];
  int stdin_pos_ = 0;
  int stdin_len_ = 0;
};

// A refusal in the user's language: the text is Shift-JIS, as translated
// gives it.
std::string message(TermCharset charset, const std::string& sjis) {
  std::string utf8;
  if (!sjis_to_utf8(sjis, &utf8)) utf8 = "?";
  return "kanatune: " + term_text(charset, utf8.c_str()) + "\n";
}

// TERM as it may be shown: no control character reaches the terminal.
std::string printable_term(const char* term) {
  std::string out;
  for (const char* p = term; *p; ++p) out += static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F ? '?' : *p;
  return out;
}

}  // namespace

Machine* open_terminal_machine(std::string& error, bool (*unsaved)()) {
  static TerminalMachine* opened = nullptr;
  if (opened) return opened;
  // Nothing is sent to a terminal that could not show the screen.
  const TermLocale locale = term_locale_start();
  if (!locale.warning.empty()) std::fputs(locale.warning.c_str(), stderr);
  TermCharset charset;
  if (!term_charset_from_codeset(locale.codeset.c_str(), charset)) {
    error = "kanatune: the locale's character set (" + locale.codeset +
            ") cannot show Japanese; use a UTF-8, EUC-JP or Shift-JIS locale\n";
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  if (!term || !*term) {
    error = message(charset, translated("the terminal type (TERM) is not set, so the screen cannot be shown"));
    return nullptr;
  }
  if (std::strcmp(term, "dumb") == 0) {
    char text[256];
    std::snprintf(text, sizeof text, translated("this terminal (TERM=%s) cannot show the screen"),
                  printable_term(term).c_str());
    error = message(charset, text);
    return nullptr;
  }
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = message(charset, translated("there is no controlling terminal; start kanatune in a terminal"));
    return nullptr;
  }
  termios start;
  if (tcgetattr(fd, &start) != 0) {
    error = message(charset, translated("the terminal (/dev/tty) cannot be used"));
    close(fd);
    return nullptr;
  }
  if (!term_restore_start(fd, start)) {
    error = message(charset, translated("the pipe needed to start cannot be made"));
    close(fd);
    return nullptr;
  }
  opened = new TerminalMachine(fd, charset, unsaved);
  opened->set_warning(locale.warning);
  opened->start();
  return opened;
}
