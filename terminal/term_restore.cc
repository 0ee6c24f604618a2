#include "terminal/term_restore.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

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
volatile sig_atomic_t g_left = 0;  // the terminal was given back for the stop
volatile sig_atomic_t g_restored = 0;

// The leave bytes. A handler may come while they are replaced: the length
// is 0 meanwhile and the handler sends the plain default instead.
char g_leave[256];
volatile sig_atomic_t g_leave_length = 0;
// Attributes off, cursor shown, the keypad in its normal mode, below the
// picture on a fresh line.
constexpr char kLeaveBelow[] = "\033[0m\033[?25h\033>\033[25;1H\r\n";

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

// Async-signal-safe. CAN first: a sequence the program was writing when the
// signal came is cut off rather than run into ours.
void leave_for_signal() {
  if (g_tty < 0) return;
  write_all(g_tty, "\x18", 1);
  const sig_atomic_t n = g_leave_length;
  if (n > 0) {
    write_all(g_tty, g_leave, static_cast<size_t>(n));
  } else {
    write_all(g_tty, kLeaveBelow, sizeof kLeaveBelow - 1);
  }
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
  if (!g_restored) {
    leave_for_signal();
    g_left = 1;
  }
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

// Raw as MS-DOS means it: every byte passes, CTRL+C and CTRL+S included.
termios raw_mode(const termios& start) {
  termios t = start;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

void restore_at_exit() {
  if (g_restored || g_tty < 0) return;
  g_restored = 1;
  leave_for_signal();
}

bool make_pipe() {
  if (pipe(g_pipe) != 0) return false;
  for (int fd : g_pipe) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return true;
}

}  // namespace

bool term_restore_start(int tty, const termios& start) {
  if (!make_pipe()) return false;
  g_tty = tty;
  g_start = start;
  g_start_saved = 1;
  install_signal_handlers();
  std::atexit(restore_at_exit);
  return true;
}

void term_restore_raw() {
  const termios t = raw_mode(g_start);
  tcsetattr(g_tty, TCSANOW, &t);
}

void term_restore_other_terminal(int handle, bool raw) {
  if (handle < 0 || handle > 1) return;
  if (!g_handle_saved[handle]) {
    if (tcgetattr(handle, &g_handle_start[handle]) != 0) return;
    g_handle_saved[handle] = 1;
  }
  const termios t = raw ? raw_mode(g_handle_start[handle]) : g_handle_start[handle];
  tcsetattr(handle, TCSANOW, &t);
}

void term_restore_set_leave(const std::string& bytes) {
  if (bytes.size() > sizeof g_leave) return;
  g_leave_length = 0;
  std::memcpy(g_leave, bytes.data(), bytes.size());
  g_leave_length = static_cast<sig_atomic_t>(bytes.size());
}

void term_restore_exit(const std::string& bytes) {
  if (g_restored || g_tty < 0) return;
  g_restored = 1;
  write_all(g_tty, bytes.data(), bytes.size());
  restore_termios();
}

int term_restore_wake_fd() { return g_pipe[0]; }

void term_restore_drain() {
  char buf[64];
  while (read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

bool term_restore_take_resized() {
  if (!g_winched) return false;
  g_winched = 0;
  return true;
}

bool term_restore_take_continued(bool& left) {
  if (!g_continued) return false;
  g_continued = 0;
  left = g_left;
  g_left = 0;
  return true;
}
