// A terminal the tests play themselves: a pseudo-terminal of 80 x 25 whose
// master side the test reads and writes, with the child in a session of its
// own on the other side, that side its controlling terminal. The child is
// killed, if still there, with the object.
//
//   PtyTerminal term([] { execl(KANATUNE_BINARY, KANATUNE_BINARY, nullptr); });
//   term.wait_for("\x1b[6n");   // the width probe
//   term.send("\x1b[1;2R");     // answered: ambiguous characters are narrow
//
// Header only and without GoogleTest: the benchmarks use it too.
#ifndef KANATUNE_TESTING_PTY_TERMINAL_H_
#define KANATUNE_TESTING_PTY_TERMINAL_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "testing/clock.h"

class PtyTerminal {
 public:
  static constexpr int kDeadlineMs = 30000;

  explicit PtyTerminal(const std::function<void()>& child, int width = 80, int height = 25) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (!name) return;
    const std::string slave_name = name;
    // Kept open here too: its settings can be read after the child is gone.
    slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0 || tcgetattr(slave_, &start_) != 0) return;
    resize(width, height);
    pid_ = fork();
    if (pid_ != 0) return;
    setsid();
    const int fd = open(slave_name.c_str(), O_RDWR);
    if (fd < 0) _exit(126);
    ioctl(fd, TIOCSCTTY, 0);
    for (int h = 0; h < 3; ++h) dup2(fd, h);
    if (fd > 2) close(fd);
    close(master_);
    close(slave_);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // As a shell starts a job: nothing ignored or blocked that the test's
    // own parent may have set up.
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction sa {};
      if (sigaction(sig, nullptr, &sa) != 0 || (sa.sa_flags & SA_SIGINFO)) continue;
      if (sa.sa_handler == SIG_IGN) signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    child();
    _exit(127);
  }

  ~PtyTerminal() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Everything the child has written so far.
  const std::string& output() const { return output_; }
  // The settings the terminal had before the child, and has now.
  const termios& start_settings() const { return start_; }
  termios settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

  // A new window size; the child's foreground group gets SIGWINCH.
  void resize(int width, int height) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(height);
    ws.ws_col = static_cast<unsigned short>(width);
    ioctl(slave_, TIOCSWINSZ, &ws);
  }

  // Reads until the output holds text at or after from; its position, or
  // std::string::npos when the deadline passed.
  size_t wait_for(const std::string& text, size_t from = 0, int deadline_ms = kDeadlineMs) {
    const long end = now_ms() + deadline_ms;
    for (;;) {
      const size_t at = output_.find(text, from);
      if (at != std::string::npos) return at;
      const long left = end - now_ms();
      if (left <= 0 || !read_some(static_cast<int>(left))) return std::string::npos;
    }
  }

  // Reads until nothing has come for quiet_ms; false when nothing came at
  // all within first_ms.
  bool read_until_quiet(int quiet_ms, int first_ms = 2000) {
    if (!read_some(first_ms)) return false;
    while (read_some(quiet_ms)) {
    }
    return true;
  }

  // Reads whatever comes within ms.
  void read_for(int ms) {
    const long end = now_ms() + ms;
    for (long left = ms; left > 0; left = end - now_ms()) read_some(static_cast<int>(left));
  }

  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // Whether the child is still there (not reaped, not a zombie).
  bool running() {
    if (reaped_) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = status;
      return false;
    }
    return true;
  }

  // Waits for the child to end, reading what it writes meanwhile; its
  // wait status, or -1 when the deadline passed.
  int wait_for_exit(int deadline_ms = kDeadlineMs) {
    const long end = now_ms() + deadline_ms;
    while (!reaped_) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        status_ = status;
        break;
      }
      if (now_ms() > end) return -1;
      read_some(20);
    }
    while (read_some(0)) {
    }
    return status_;
  }

 private:
  // Waits up to timeout_ms for output and appends it; false when none came.
  bool read_some(int timeout_ms) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0 || !(fd.revents & POLLIN)) return false;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  termios start_{};
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
  std::string output_;
};

#endif  // KANATUNE_TESTING_PTY_TERMINAL_H_
