#include "host/terminal_machine.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "host/console_state.h"
#include "host/term_keys.h"
#include "host/term_output.h"
#include "host/vram.h"

namespace {

// A lone ESC is the ESC key when nothing follows within this time; the
// bytes of one sequence arrive together.
constexpr int kEscapeDelayMs = 30;
// How long a terminal may take to answer the cursor position request.
constexpr int kProbeTimeoutMs = 500;

// What the signal handlers need, set up before they are installed.
int g_tty = -1;
int g_pipe[2] = {-1, -1};
termios g_start;  // the terminal as it was before us
volatile sig_atomic_t g_start_saved = 0;
// Handles 0 and 1 on another terminal than the controlling one.
termios g_handle_start[2];
volatile sig_atomic_t g_handle_saved[2] = {0, 0};
volatile sig_atomic_t g_winched = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_restored = 0;

// Signals that end the process by default, besides the faults and SIGABRT;
// the real-time ones are taken too. SIGKILL cannot be.
constexpr int kEndSignals[] = {
    SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
    SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGTRAP, SIGSYS,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// Faults: the handler returns and the faulting instruction runs again.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_old_actions[NSIG];
// The handlers run here: a stack overflow leaves no room on the stack.
alignas(16) char g_signal_stack[64 * 1024];

// Attributes off, cursor shown, below the picture on a fresh line.
constexpr char kLeaveBelow[] = "\033[0m\033[?25h\033[25;1H\r\n";

void write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone; nothing to tell it any more
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

void wake() {
  if (g_pipe[1] < 0) return;
  const char c = 0;
  const ssize_t n = write(g_pipe[1], &c, 1);
  (void)n;  // a full pipe is already awake
}

// Async-signal-safe: termios back to the start, the handles' too.
void restore_termios() {
  for (int h = 0; h < 2; ++h) {
    if (g_handle_saved[h]) tcsetattr(h, TCSADRAIN, &g_handle_start[h]);
  }
  if (g_start_saved) tcsetattr(g_tty, TCSADRAIN, &g_start);
}

void leave_for_signal() {
  if (g_tty < 0) return;
  write_all(g_tty, kLeaveBelow, sizeof kLeaveBelow - 1);
  restore_termios();
}

bool is_fault_signal(int sig) {
  for (int s : kFaultSignals) {
    if (s == sig) return true;
  }
  return false;
}

extern "C" void on_end_signal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (!g_restored) {
    g_restored = 1;
    leave_for_signal();
  }
  // The action from before us (the default, or a sanitizer's) finishes the
  // job: a fault comes back when the instruction runs again.
  sigaction(sig, &g_old_actions[sig], nullptr);
  errno = saved_errno;
  if (is_fault_signal(sig) && info && info->si_code > 0) return;
  raise(sig);
}

void install_tstp_handler();

extern "C" void on_tstp(int) {
  const int saved_errno = errno;
  leave_for_signal();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // stopped here until SIGCONT
  install_tstp_handler();
  g_continued = 1;
  wake();
  errno = saved_errno;
}

extern "C" void on_cont(int) {
  const int saved_errno = errno;
  g_continued = 1;
  wake();
  errno = saved_errno;
}

extern "C" void on_winch(int) {
  const int saved_errno = errno;
  g_winched = 1;
  wake();
  errno = saved_errno;
}

void install_tstp_handler() {
  struct sigaction sa {};
  sa.sa_handler = on_tstp;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, nullptr);
}

// Installs the handler unless the signal was ignored when we started: a
// process started in the background keeps ignoring what it was told to.
// With only_default, also not when someone handles it already: then the
// signal need not end the process.
bool install_unless_ignored(int sig, const struct sigaction& sa, bool only_default = false) {
  if (sig <= 0 || sig >= NSIG) return false;
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0) return false;
  const bool plain = !(old.sa_flags & SA_SIGINFO);
  if (plain && old.sa_handler == SIG_IGN) return false;
  if (only_default && !(plain && old.sa_handler == SIG_DFL)) return false;
  g_old_actions[sig] = old;
  sigaction(sig, &sa, nullptr);
  return true;
}

void install_signal_handlers() {
  // An alternate stack set up before us (a sanitizer's) serves as well.
  stack_t current {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t ours {};
    ours.ss_sp = g_signal_stack;
    ours.ss_size = sizeof g_signal_stack;
    sigaltstack(&ours, nullptr);
  }
  struct sigaction end {};
  end.sa_sigaction = on_end_signal;
  sigemptyset(&end.sa_mask);
  end.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int sig : kEndSignals) install_unless_ignored(sig, end, true);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install_unless_ignored(sig, end, true);
  for (int sig : kFaultSignals) install_unless_ignored(sig, end);
  install_unless_ignored(SIGABRT, end);

  struct sigaction simple {};
  sigemptyset(&simple.sa_mask);
  simple.sa_flags = SA_RESTART;
  simple.sa_handler = on_cont;
  sigaction(SIGCONT, &simple, nullptr);
  simple.sa_handler = on_winch;
  sigaction(SIGWINCH, &simple, nullptr);
  struct sigaction tstp {};
  if (sigaction(SIGTSTP, nullptr, &tstp) == 0 && tstp.sa_handler != SIG_IGN) install_tstp_handler();
}

// Keys read straight from the keyboard: no line editing, no echo. Signals
// stay as the user had them, as a console outside raw mode breaks on CTRL+C.
termios keyboard_mode(const termios& start) {
  termios t = start;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// Raw as MS-DOS means it: every byte passes, CTRL+C and CTRL+S included.
termios raw_mode(const termios& start) {
  termios t = start;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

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

void restore_at_exit() {
  if (g_restored || g_tty < 0) return;
  g_restored = 1;
  write_all(g_tty, kLeaveBelow, sizeof kLeaveBelow - 1);
  restore_termios();
}

class TerminalMachine : public Machine {
 public:
  explicit TerminalMachine(TermCharset charset) {
    parser_.charset = charset;
    presenter_.charset = charset;
    stdin_file_ = !isatty(0) && fcntl(0, F_GETFD) != -1;
    for (int h = 0; h < 2; ++h) {
      handle_tty_[h] = isatty(h);
      handle_same_[h] = handle_tty_[h] && is_controlling_terminal(h);
    }
  }

  void start() {
    apply_mode();
    write_now("\033[0m\033[H\033[2J");
    probe_ambiguous_wide();
    update_size();
  }

  KeyEvent read_key() override {
    for (;;) {
      if (!queue_.empty()) {
        const TermKey k = queue_.front();
        queue_.pop_front();
        return k.key;
      }
      wait_for_terminal();
    }
  }

  uint8_t read_console_byte() override {
    if (stdin_file_) {
      const int b = read_stdin_byte();
      if (b >= 0) return static_cast<uint8_t>(b);
      stdin_file_ = false;  // at its end the keyboard takes over
    }
    for (;;) {
      while (!queue_.empty()) {
        const TermKey k = queue_.front();
        queue_.pop_front();
        if (k.console >= 0) return static_cast<uint8_t>(k.console);
      }
      wait_for_terminal();
    }
  }

  void write_console_byte(uint8_t byte) override {
    if (console_feed(console_, byte) == ConsoleEffect::bell) write_now("\a");
  }

  uint16_t device_info(int handle, int subfunction, uint16_t value) override {
    if (handle < 0 || handle > 1) return 0;
    if (!handle_tty_[handle]) return 0;
    if (subfunction == 1) {
      const bool raw = value & kDeviceRaw;
      if (raw != raw_[handle]) {
        raw_[handle] = raw;
        if (handle_same_[handle]) {
          apply_mode();
        } else {
          set_other_terminal(handle, raw);
        }
      }
    }
    return static_cast<uint16_t>(0x80D3 | (raw_[handle] ? kDeviceRaw : 0));
  }

  uint8_t work_area_byte(uint16_t address) override {
    return console_work_area_byte(console_, address);
  }

  [[noreturn]] void exit_process(int status) override {
    std::fflush(nullptr);
    present();
    if (!g_restored) {
      g_restored = 1;
      std::string out;
      if (too_small_) {
        out += "\033[0m\033[?25h\r\n";
      } else {
        // The shell goes on where the console cursor is.
        out += "\033[0m\033[";
        out += std::to_string(clamp(console_.cursor_row, kScreenRows) + 1) + ";" +
               std::to_string(clamp(console_.cursor_col, kScreenColumns) + 1) + "H\033[?25h";
      }
      write_now(out);
      restore_termios();
    }
    std::exit(status);
  }

 private:
  static int clamp(int v, int limit) { return v < 0 ? 0 : (v >= limit ? limit - 1 : v); }

  void write_now(const std::string& s) { write_all(g_tty, s.data(), s.size()); }

  void apply_mode() {
    const bool raw = (raw_[0] && handle_same_[0]) || (raw_[1] && handle_same_[1]);
    const termios t = raw ? raw_mode(g_start) : keyboard_mode(g_start);
    tcsetattr(g_tty, TCSANOW, &t);
  }

  void set_other_terminal(int handle, bool raw) {
    if (!g_handle_saved[handle]) {
      if (tcgetattr(handle, &g_handle_start[handle]) != 0) return;
      g_handle_saved[handle] = 1;
    }
    const termios t = raw ? raw_mode(g_handle_start[handle]) : g_handle_start[handle];
    tcsetattr(handle, TCSANOW, &t);
  }

  void update_size() {
    winsize ws{};
    // A terminal that tells no size is taken to be large enough.
    if (ioctl(g_tty, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      width_ = ws.ws_col;
      height_ = ws.ws_row;
    } else {
      width_ = kScreenColumns;
      height_ = kScreenRows;
    }
    too_small_ = width_ < kScreenColumns || height_ < kScreenRows;
  }

  // Prints a line character and asks where the cursor went; read_terminal
  // takes the answer, also one that comes after the wait.
  void probe_ambiguous_wide() {
    std::string s = "\033[H";
    term_encode(parser_.charset, 0x2500, s);
    s += "\033[6n";
    write_now(s);
    parser_.expect_report = true;
    const long deadline = now_ms() + kProbeTimeoutMs;
    while (parser_.expect_report) {
      const long left = deadline - now_ms();
      if (left <= 0) break;
      const bool waiting = term_keys_waiting(parser_);
      pollfd fd{g_tty, POLLIN, 0};
      const int r = poll(&fd, 1, static_cast<int>(waiting && left > kEscapeDelayMs ? kEscapeDelayMs : left));
      if (r < 0 && errno != EINTR) break;
      if (r == 0 && waiting) timeout_parser();
      if (r > 0 && !read_terminal()) break;
    }
  }

  void timeout_parser() {
    std::vector<TermKey> keys;
    term_keys_timeout(parser_, keys);
    queue_.insert(queue_.end(), keys.begin(), keys.end());
  }

  // Reads what the terminal sent; false when it is gone.
  bool read_terminal() {
    uint8_t buf[512];
    const ssize_t n = read(g_tty, buf, sizeof buf);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    std::vector<TermKey> keys;
    for (ssize_t i = 0; i < n; ++i) term_keys_feed(parser_, buf[i], keys);
    queue_.insert(queue_.end(), keys.begin(), keys.end());
    if (parser_.has_report) {
      // The probe's answer. Late, it still tells where the probe's glyph
      // left the cursor: the terminal answers in order.
      parser_.has_report = false;
      parser_.expect_report = false;
      const bool wide = parser_.report_col == 3;
      if (wide != presenter_.ambiguous_wide) {
        presenter_.ambiguous_wide = wide;
        term_invalidate(presenter_);
      }
    }
    return true;
  }

  void drain_pipe() {
    char buf[64];
    while (read(g_pipe[0], buf, sizeof buf) > 0) {
    }
  }

  void take_signals() {
    if (g_continued) {
      g_continued = 0;
      apply_mode();
      g_winched = 1;
    }
    if (g_winched) {
      g_winched = 0;
      update_size();
      term_invalidate(presenter_);
      notice_shown_ = false;
    }
  }

  void present() {
    take_signals();
    if (too_small_) {
      if (!notice_shown_) {
        std::string out;
        term_present_too_small(presenter_, width_, height_, out);
        write_now(out);
        notice_shown_ = true;
      }
      return;
    }
    const uint32_t generation = vram_generation();
    if (presenter_.valid && generation == presented_generation_ &&
        console_.cursor_visible == frame_.cursor_visible && console_.cursor_row == frame_.cursor_row &&
        console_.cursor_col == frame_.cursor_col) {
      return;
    }
    term_frame_from_vram(frame_);
    frame_.cursor_visible = console_.cursor_visible;
    frame_.cursor_row = console_.cursor_row;
    frame_.cursor_col = console_.cursor_col;
    std::string out;
    term_present(presenter_, frame_, out);
    presented_generation_ = generation;
    write_now(out);
  }

  // Shows the screen, then waits until the terminal sends something (or a
  // lone ESC has waited long enough) and parses it.
  void wait_for_terminal() {
    present();
    pollfd fds[2] = {{g_tty, POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
    const int r = poll(fds, 2, term_keys_waiting(parser_) ? kEscapeDelayMs : -1);
    if (r < 0) return;  // a signal: its flags are looked at on the next round
    if (r == 0) {
      timeout_parser();
      return;
    }
    if (fds[1].revents & POLLIN) drain_pipe();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!read_terminal()) {
        // No terminal, no keys: waiting would never end.
        restore_at_exit();
        std::exit(1);
      }
    }
  }

  // The next byte of redirected standard input, -1 at its end.
  int read_stdin_byte() {
    while (stdin_pos_ >= stdin_len_) {
      present();
      pollfd fds[2] = {{0, POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) drain_pipe();
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
      const ssize_t n = read(0, stdin_buf_, sizeof stdin_buf_);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return -1;
      stdin_pos_ = 0;
      stdin_len_ = static_cast<int>(n);
    }
    return stdin_buf_[stdin_pos_++];
  }

  TermKeyParser parser_;
  TermPresenter presenter_;
  TermFrame frame_;
  ConsoleState console_;
  std::deque<TermKey> queue_;
  uint32_t presented_generation_ = 0;
  int width_ = kScreenColumns;
  int height_ = kScreenRows;
  bool too_small_ = false;
  bool notice_shown_ = false;
  bool handle_tty_[2] = {false, false};
  bool handle_same_[2] = {false, false};
  bool raw_[2] = {false, false};
  bool stdin_file_ = false;
  uint8_t stdin_buf_[4096];
  int stdin_pos_ = 0;
  int stdin_len_ = 0;
};

bool make_pipe() {
  if (pipe(g_pipe) != 0) return false;
  for (int fd : g_pipe) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return true;
}

}  // namespace

Machine* open_terminal_machine(std::string& error) {
  static TerminalMachine* opened = nullptr;
  if (opened) return opened;
  std::setlocale(LC_CTYPE, "");
  const TermCharset charset = term_charset_from_codeset(nl_langinfo(CODESET));
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("no controlling terminal (/dev/tty: ") + std::strerror(errno) + ")";
    return nullptr;
  }
  termios start;
  if (tcgetattr(fd, &start) != 0) {
    error = std::string("cannot use the terminal (/dev/tty: ") + std::strerror(errno) + ")";
    close(fd);
    return nullptr;
  }
  if (!make_pipe()) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  g_tty = fd;
  g_start = start;
  g_start_saved = 1;
  install_signal_handlers();
  std::atexit(restore_at_exit);
  opened = new TerminalMachine(charset);
  opened->start();
  return opened;
}
