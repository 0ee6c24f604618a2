/*
 * Starts a command in a child process with a chosen environment, streams and limits, collects what
 * it writes, and compares text with stored fixtures. run_kanatune prepares the argument and
 * environment arrays and the pipes, forks, redirects the streams in the child and executes the
 * program. The parent feeds input from a second thread while drain reads both outputs, and only
 * then collects the exit status. japanese_reason uses the same fork, pipe and drain pattern for a
 * single message. In both, the parent has to close its own write ends before draining, or the end
 * of output would never come.
 */
#include "testing/run_program.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "testing/files.h"

extern char** environ;

namespace {

// The equals sign is part of the match for LANG and LANGUAGE, so a variable such as LANGX=1 stays;
// LC_ matches by prefix alone, which takes LC_ALL and LC_MESSAGES alike.
bool is_locale_setting(const char* entry) {
  return std::strncmp(entry, "LANG=", 5) == 0 || std::strncmp(entry, "LANGUAGE=", 9) == 0 ||
         std::strncmp(entry, "LC_", 3) == 0;
}

// Reads both pipes to their end, whichever fills first.
void drain(int out_fd, int err_fd, std::string* out, std::string* err) {
  // poll passes over a negative descriptor and leaves its revents 0, so -1 stands for a pipe that
  // is absent or already finished.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* into[2] = {out, err};
  int open_count = (out_fd >= 0) + (err_fd >= 0);
  char buffer[4096];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // A hangup can be reported without POLLIN once the writer has gone; the read must still
      // happen, since its 0 is what ends this pipe.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // drain owns the descriptors it is given and closes each at its end or on a read error. An
        // interrupted read changes nothing and is tried again after the next poll.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

std::vector<std::string> japanese_env() {
  return {std::string("LOCPATH=") + KANATUNE_TEST_LOCPATH, "LC_ALL=ja_JP.UTF-8"};
}

std::string japanese_reason(int errnum) {
  // In a child: the C library keeps the catalogue it loads for good, which
  // the leak checker would count against the test.
  int out[2];
  if (pipe(out) != 0) return "(no pipe)";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    setenv("LOCPATH", KANATUNE_TEST_LOCPATH, 1);
    const locale_t japanese = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", static_cast<locale_t>(0));
    const std::string reason = japanese ? strerror_l(errnum, japanese) : "(no ja_JP.UTF-8 locale)";
    const ssize_t n = write(out[1], reason.data(), reason.size());
    // _exit leaves without the exit handlers and static destructors inherited from the test
    // process.
    _exit(n == static_cast<ssize_t>(reason.size()) ? 0 : 1);
  }
  close(out[1]);
  std::string reason, none;
  drain(out[0], -1, &reason, &none);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return reason;
}

ProgramResult run_kanatune(const std::vector<std::string>& args, const ProgramOptions& options) {
#ifdef __EMSCRIPTEN__
  // No process can be started here: fail at once rather than wait on pipes
  // that nothing writes.
  (void)args;
  (void)options;
  ADD_FAILURE() << "kanatune cannot be run as a process under node; scripts/web skips such tests by name";
  return ProgramResult{127, "", "", 0};
#endif
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!is_locale_setting(*e)) env.emplace_back(*e);
  }
  env.insert(env.end(), options.env.begin(), options.env.end());
  // These pointers lead into the strings of env, which must not grow or change from here until the
  // exec.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = options.program;
  // Another build of the program may stand in for this one's: the command
  // in KANATUNE_UNDER_TEST (scripts/windows runs kanatune.exe so).
  const char* under_test = std::getenv("KANATUNE_UNDER_TEST");
  // options.program wins, then a non-empty KANATUNE_UNDER_TEST, then the built binary.
  if (argv_strings.empty()) argv_strings = {under_test && *under_test ? under_test : KANATUNE_BINARY};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2] = {-1, -1};
  int err_pipe[2];
  // A status of -1 marks a failed setup; a program that ran gives 0 or more.
  if (options.stdout_path.empty() && pipe(out_pipe) != 0) return {-1, {}, "pipe failed", 0};
  if (options.stdout_reader_gone && out_pipe[0] >= 0) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  if (pipe(err_pipe) != 0) return {-1, {}, "pipe failed", 0};
  int in_pipe[2] = {-1, -1};
  if (options.stdin_pipe && pipe(in_pipe) != 0) return {-1, {}, "pipe failed", 0};
  const pid_t pid = fork();
  if (pid == 0) {
    int in = -1;
    if (options.stdin_pipe) {
      in = in_pipe[0];
    } else {
      in = open(options.stdin_path.empty() ? "/dev/null" : options.stdin_path.c_str(), O_RDONLY);
    }
    if (options.stdin_closed) {
      close(0);
    } else {
      dup2(in, 0);
    }
    if (options.stdout_path.empty()) {
      dup2(out_pipe[1], 1);
    } else {
      const int out = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
    }
    dup2(err_pipe[1], 2);
    // Among these are the child's copies of the pipe ends. A write end of in_pipe left open here
    // would keep the program from ever seeing the end of its input.
    for (int fd = 3; fd < 256; ++fd) close(fd);
    // Comes after the opens above, so relative stdin_path and stdout_path are resolved in the
    // tests' directory, not in options.dir.
    if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) _exit(126);
    if (options.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  close(err_pipe[1]);
  // The input goes in while the output comes out: either may fill its pipe.
  std::thread feeder;
  if (options.stdin_pipe) {
    close(in_pipe[0]);
    signal(SIGPIPE, SIG_IGN);  // a program that reads no more fails the write instead
    // data refers to the caller's options, so the thread has to be joined before this function
    // returns.
    feeder = std::thread([fd = in_pipe[1], &data = options.stdin_data] {
      size_t done = 0;
      while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the program stopped reading
        done += static_cast<size_t>(n);
      }
      close(fd);
    });
  }
  ProgramResult result{-1, {}, {}, 0};
  // Draining comes before waiting: a program blocked on a full pipe would never exit.
  drain(out_pipe[0], err_pipe[0], &result.out, &result.err);
  if (feeder.joinable()) feeder.join();
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Linux counts ru_maxrss in kilobytes, so 2048 becomes 2097152 bytes.
  result.peak_memory = static_cast<long>(usage.ru_maxrss) * 1024;
  return result;
}

ProgramResult run_kanatune(const std::vector<std::string>& args, const std::string& dir) {
  ProgramOptions options;
  options.dir = dir;
  return run_kanatune(args, options);
}

::testing::AssertionResult text_matches(const std::string& name, const std::string& text) {
  const std::string path = std::string(KANATUNE_SOURCE_DIR) + "/" + name;
  const std::string want = read_file(path);
  // Equal text returns before the variable is looked at, so a matching fixture is never rewritten.
  if (want == text) return ::testing::AssertionSuccess();
  const char* write = std::getenv("KANATUNE_WRITE_PICTURES");
  if (write && std::string(write) == "1") {
    write_file(path, text);
    return ::testing::AssertionSuccess() << "written " << name;
  }
  std::istringstream a(want), b(text);
  std::string la, lb, diff;
  for (int line = 1;; ++line) {
    // Both sides are read in every round, so the longer text's extra lines are each shown against
    // "(none)".
    const bool ha = static_cast<bool>(std::getline(a, la));
    const bool hb = static_cast<bool>(std::getline(b, lb));
    if (!ha && !hb) break;
    if (!ha) la = "(none)";
    if (!hb) lb = "(none)";
    if (la != lb) diff += "line " + std::to_string(line) + "\n  want " + la + "\n  got  " + lb + "\n";
  }
  // getline drops the newline, so "a\n" and "a" differ as a whole yet yield no differing line.
  if (diff.empty()) diff = "the line ends differ";
  return ::testing::AssertionFailure() << name << " differs:\n" << diff;
}
