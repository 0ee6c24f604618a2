// kanatune on a pseudo-terminal of 80 x 25: the time from exec to the first
// complete frame, beside exec of a program that prints one byte; and the
// time from a key to the finished frame, beside the pseudo-terminal's own
// echo of a key and beside a program that sends the key back, which pays
// for the two trips between processes as kanatune does.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testing/bench.h"

namespace {

constexpr char kPrintOneByte[] = "--print-one-byte";
constexpr char kEchoKeys[] = "--echo-keys";
// How long the program is given to say more before a frame counts as done
// when the frames are first measured out.
constexpr int kQuietMs = 150;
constexpr int kGiveUpMs = 5000;
constexpr int kKeysPerRun = 10;

struct Pty {
  int master = -1;
  std::string slave;
};

Pty open_pty() {
  Pty pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) bench::fail("no pseudo-terminal");
  fcntl(pty.master, F_SETFD, FD_CLOEXEC);
  pty.slave = ptsname(pty.master);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ioctl(pty.master, TIOCSWINSZ, &ws);
  return pty;
}

// Starts the program with the pseudo-terminal as its controlling terminal
// and its standard handles.
pid_t start_on(const Pty& pty, const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid < 0) bench::fail("fork");
  if (pid == 0) {
    setsid();
    const int tty = open(pty.slave.c_str(), O_RDWR);
    if (tty < 0) _exit(126);
    ioctl(tty, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
    if (tty > 2) close(tty);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// What came from the program so far; the cursor position request that it
// sends at start-up is answered as a terminal that draws line characters
// one column wide would.
struct Output {
  explicit Output(int fd) : master(fd) {}
  int master;
  std::string bytes;
  size_t answered = 0;

  // Reads for at most wait_ms; false when nothing came.
  bool take(int wait_ms) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, wait_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    bytes.append(buf, static_cast<size_t>(n));
    const size_t request = bytes.find("\033[6n", answered);
    if (request != std::string::npos) {
      answered = request + 4;
      const char answer[] = "\033[1;2R";
      if (write(master, answer, sizeof answer - 1) < 0) bench::fail("write to the pseudo-terminal");
    }
    return true;
  }
  // Until count bytes came; false after kGiveUpMs.
  bool until(size_t count) {
    const double give_up = bench::now_seconds() + kGiveUpMs / 1000.0;
    while (bytes.size() < count) {
      if (bench::now_seconds() > give_up) return false;
      take(10);
    }
    return true;
  }
  // Until the program has been quiet for kQuietMs.
  void until_quiet() {
    while (take(kQuietMs)) {
    }
  }
};

void send(int master, const char* key) {
  if (write(master, key, std::strlen(key)) < 0) bench::fail("write to the pseudo-terminal");
}

void stop(pid_t pid, Output& out) {
  kill(pid, SIGTERM);
  out.until_quiet();
  int status;
  waitpid(pid, &status, 0);
}

// The keys alternate between moving down and up the main menu, so that
// every run sees the same frames.
const char* key_for(int i) { return i % 2 ? "k" : "j"; }

// The bytes of the first frame and of the frame after each key of a run:
// what a frame brings depends on what the terminal was left with before.
struct FrameSizes {
  size_t first = 0;
  size_t after_key[kKeysPerRun] = {};
};

FrameSizes measure_frames() {
  Pty pty = open_pty();
  const pid_t pid = start_on(pty, {KANATUNE_BINARY});
  Output out(pty.master);
  out.until_quiet();
  FrameSizes sizes;
  sizes.first = out.bytes.size();
  if (sizes.first == 0) bench::fail("kanatune drew no frame on the pseudo-terminal");
  for (int i = 0; i < kKeysPerRun; ++i) {
    const size_t before = out.bytes.size();
    send(pty.master, key_for(i));
    out.until_quiet();
    sizes.after_key[i] = out.bytes.size() - before;
    if (sizes.after_key[i] == 0) bench::fail("kanatune drew nothing after a key");
  }
  stop(pid, out);
  close(pty.master);
  return sizes;
}

}  // namespace

// A program that sends each key straight back, on a raw terminal: the
// least a program can do with a key.
int echo_keys() {
  termios t;
  if (tcgetattr(0, &t) != 0) return 1;
  cfmakeraw(&t);
  if (tcsetattr(0, TCSANOW, &t) != 0 || write(1, "!", 1) != 1) return 1;
  char c;
  while (read(0, &c, 1) == 1) {
    if (write(1, &c, 1) != 1) return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kPrintOneByte) == 0) {
    return write(1, "x", 1) == 1 ? 0 : 1;
  }
  if (argc > 1 && std::strcmp(argv[1], kEchoKeys) == 0) return echo_keys();
  const int runs = bench::run_count(7);
  const FrameSizes sizes = measure_frames();
  const std::string self = argv[0];

  std::vector<double> key_samples;
  const auto first_frame = [&] {
    Pty pty = open_pty();
    const double start = bench::now_seconds();
    const pid_t pid = start_on(pty, {KANATUNE_BINARY});
    Output out(pty.master);
    if (!out.until(sizes.first)) bench::fail("no first frame");
    const double seconds = bench::now_seconds() - start;
    for (int i = 0; i < kKeysPerRun; ++i) {
      const size_t want = out.bytes.size() + sizes.after_key[i];
      const double pressed = bench::now_seconds();
      send(pty.master, key_for(i));
      if (!out.until(want)) bench::fail("no frame after a key");
      key_samples.push_back(bench::now_seconds() - pressed);
    }
    stop(pid, out);
    close(pty.master);
    return seconds;
  };
  const auto one_byte = [&] {
    Pty pty = open_pty();
    const double start = bench::now_seconds();
    const pid_t pid = start_on(pty, {self, kPrintOneByte});
    Output out(pty.master);
    if (!out.until(1)) bench::fail("the one byte did not come");
    const double seconds = bench::now_seconds() - start;
    int status;
    waitpid(pid, &status, 0);
    close(pty.master);
    return seconds;
  };
  std::vector<double> echo_samples;
  const auto echo = [&] {
    Pty pty = open_pty();
    const int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) bench::fail("cannot open the pseudo-terminal");
    Output out(pty.master);
    for (int i = 0; i < kKeysPerRun; ++i) {
      const double pressed = bench::now_seconds();
      send(pty.master, key_for(i));
      if (!out.until(static_cast<size_t>(i) + 1)) bench::fail("no echo");
      echo_samples.push_back(bench::now_seconds() - pressed);
    }
    close(slave);
    close(pty.master);
    return 0.0;
  };
  std::vector<double> process_samples;
  const auto process_echo = [&] {
    Pty pty = open_pty();
    const pid_t pid = start_on(pty, {self, kEchoKeys});
    Output out(pty.master);
    if (!out.until(1)) bench::fail("the echoing program did not start");
    for (int i = 0; i < kKeysPerRun; ++i) {
      const double pressed = bench::now_seconds();
      send(pty.master, key_for(i));
      if (!out.until(static_cast<size_t>(i) + 2)) bench::fail("no echo from the program");
      process_samples.push_back(bench::now_seconds() - pressed);
    }
    stop(pid, out);
    close(pty.master);
    return 0.0;
  };
  const auto s = bench::interleave(runs, {first_frame, one_byte, echo, process_echo});

  char title[160];
  std::snprintf(title, sizeof title, "terminal: kanatune on an 80 x 25 pseudo-terminal, %d runs of %d keys",
                runs, kKeysPerRun);
  bench::print_title(title);
  bench::print_figure("exec to first frame (" + std::to_string(sizes.first) + " bytes)", s[0]);
  bench::print_floor("exec of a one-byte printer", s[1], s[0]);
  const bench::Spread key = bench::spread_of(key_samples);
  bench::print_figure("key to finished frame (" + std::to_string(sizes.after_key[kKeysPerRun - 1]) + " bytes)", key);
  bench::print_floor("the pseudo-terminal's echo", bench::spread_of(echo_samples), key);
  const bench::Spread process = bench::spread_of(process_samples);
  bench::print_floor("a program's echo of the key", process, key);
  bench::print_goal("exec to first frame / one-byte printer", bench::ratio(s[0], s[1]), 1.5);
  bench::print_goal("key to frame / a program's echo", bench::ratio(key, process), 1.5);
  return 0;
}
