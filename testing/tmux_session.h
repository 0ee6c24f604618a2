// A terminal for the tests: a private tmux server with one session of a
// given size running a command, keys sent to it, its screen read back.
//
//   TmuxSession tmux("exec kanatune");   // 80 x 25, in a fresh directory
//   ASSERT_TRUE(tmux.wait_for_text("KANATUNE", 0));
//   tmux.send_keys({"Escape"});
//   ASSERT_TRUE(tmux.wait_for_exit());
//   EXPECT_EQ(tmux.exit_status(), 0);
//
// The command runs through sh in the session's own temporary directory
// (dir()), with TERM and a UTF-8 locale set, as in CI there may be neither.
// Everything lives in the tests' process and is gone after the destructor:
// the server is killed and the directory removed. A tmux command that fails
// fails the test at once, with tmux's message, and every wait then gives up
// without waiting.
#ifndef KANATUNE_TESTING_TMUX_SESSION_H_
#define KANATUNE_TESTING_TMUX_SESSION_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "testing/clock.h"
#include "testing/files.h"

class TmuxSession {
 public:
  // Whether tmux can be run at all; tests GTEST_SKIP when not.
  static bool available() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

  // How long the waits wait at most before they give up. Generous: this
  // is a guard against a hang, not a measure of speed.
  static constexpr int kDeadlineMs = 30000;

  explicit TmuxSession(const std::string& command, int width = 80, int height = 25,
                       const std::string& environment = "LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color") {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "kanatune-tmux-XXXXXX").string();
    if (error || !mkdtemp(pattern.data())) return;
    dir_ = pattern;
    socket_ = dir_ + "/socket";
    // The command's status goes to a file and the pane then stays alive:
    // tmux before 3.5 can lose a dead pane's status, and a dead pane's
    // notice would scroll the last picture away.
    std::ostringstream start;
    // The command is sh's, whatever the user's login shell.
    start << "start-server \\; set-option -g history-limit 100 \\; "
          << "set-option -g default-shell /bin/sh \\; "
          << "new-session -d -s main -x " << width << " -y " << height << " -c " << quote(dir_) << ' '
          << quote("cd " + quote(dir_) + " && env " + environment + " sh -c " + quote(command) +
                   "; echo $? > .exit-status.part; mv .exit-status.part .exit-status; exec sleep 86400");
    started_ = run(start.str(), nullptr);
  }

  ~TmuxSession() {
    if (started_) run("kill-server", nullptr, false);
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  // Whether a tmux command has failed.
  bool failed() const { return failed_; }
  // The session's working directory, for the files a test's command writes.
  const std::string& dir() const { return dir_; }

  // Keys by tmux name ("Escape", "Down", "C-c", "F1") or as text.
  void send_keys(std::initializer_list<std::string> keys) {
    std::string args = "send-keys -t main";
    for (const std::string& k : keys) args.append(" ").append(quote(k));
    run(args, nullptr);
  }
  // Text sent as it is, without key-name lookup.
  void send_text(const std::string& text) { run("send-keys -t main -l " + quote(text), nullptr); }

  // The screen, one line per row; with escapes, the attributes as SGR.
  std::string capture(bool escapes = false) {
    std::string out;
    run(std::string("capture-pane -p -N -t main") + (escapes ? " -e" : ""), &out);
    return out;
  }
  std::vector<std::string> rows(bool escapes = false) {
    std::vector<std::string> lines;
    std::istringstream in(capture(escapes));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // One row of the screen, empty when there is no such row.
  std::string row(int r, bool escapes = false) {
    const std::vector<std::string> all = rows(escapes);
    return r >= 0 && r < static_cast<int>(all.size()) ? all[static_cast<size_t>(r)] : std::string();
  }

  // A tmux format about the pane: "#{cursor_x}", "#{pane_tty}", ...
  std::string format(const std::string& fmt) {
    std::string out;
    run("display-message -p -t main " + quote(fmt), &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  void resize(int width, int height) {
    run("resize-window -t main -x " + std::to_string(width) + " -y " + std::to_string(height), nullptr);
  }

  // Polls until the condition holds; false when the deadline passed.
  bool wait_until(const std::function<bool()>& condition, int deadline_ms = kDeadlineMs) {
    const long end = now_ms() + deadline_ms;
    for (;;) {
      if (failed_) return false;
      if (condition()) return true;
      if (now_ms() > end) return false;
      usleep(20 * 1000);
    }
  }
  // Until the text is on the screen; on that row when row >= 0.
  bool wait_for_text(const std::string& text, int row_index = -1) {
    return wait_until([&] {
      const std::string where = row_index >= 0 ? row(row_index) : capture();
      return where.find(text) != std::string::npos;
    });
  }
  // Until a file of the session's directory exists (written by the command).
  bool wait_for_file(const std::string& name) {
    return wait_until([&] { return std::filesystem::exists(dir_ + "/" + name); });
  }
  // Until the command has ended.
  bool wait_for_exit() { return wait_for_file(".exit-status"); }
  // The command's exit status once it has ended (128 + the signal when a
  // signal ended it), -1 before.
  int exit_status() const {
    const std::string status = read_file(".exit-status");
    return status.empty() ? -1 : std::atoi(status.c_str());
  }

  // A file of the session's directory, empty when missing.
  std::string read_file(const std::string& name) const { return ::read_file(dir_ + "/" + name); }
  void write_file(const std::string& name, const std::string& content) const {
    ::write_file(dir_ + "/" + name, content);
  }

  static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
      if (c == '\'') q += "'\\''";
      else q += c;
    }
    return q + "'";
  }

 private:
  // Runs one tmux command line against the private server; a failure is
  // reported unless told otherwise.
  bool run(const std::string& args, std::string* output, bool report = true) {
    if (socket_.empty()) return false;
    const std::string errors = dir_ + "/.tmux-errors";
    const std::string command = "LC_ALL=C.UTF-8 tmux -S " + quote(socket_) + " -f /dev/null " + args +
                                " 2>" + quote(errors);
    FILE* p = popen(command.c_str(), "r");
    int status = -1;
    if (p) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        if (output) output->append(buf, n);
      }
      status = pclose(p);
    }
    if (status == 0) return true;
    if (report && !failed_) {
      failed_ = true;
      ADD_FAILURE() << "tmux " << args << " failed"
                    << (status != -1 && WIFEXITED(status) ? " with status " + std::to_string(WEXITSTATUS(status)) : "")
                    << ": " << ::read_file(errors);
    }
    return false;
  }

  std::string dir_;
  std::string socket_;
  bool started_ = false;
  bool failed_ = false;
};

#endif  // KANATUNE_TESTING_TMUX_SESSION_H_
