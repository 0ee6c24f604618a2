// A virtual X display (Xvfb) for the tests that run kanatune in real
// terminals: a window found by its title, keys typed into it (xdotool), its
// picture taken (xwd, xwdtopnm), all from Debian packages.
//
//   XDisplay x;
//   if (!x.started()) GTEST_SKIP() << x.why_not();
//   x.run("xterm -T tour -e kanatune");
//   const std::string window = x.window("tour");
//   x.keys(window, "j Return");
//   const XPicture shot = x.picture(window);
//
// Xvfb, and every program started on the display, ends with the object.
#ifndef KANATUNE_TESTING_X_DISPLAY_H_
#define KANATUNE_TESTING_X_DISPLAY_H_

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/clock.h"
#include "testing/temp_dir.h"
#include "testing/tmux_session.h"

// A window's picture: width x height pixels, three bytes each.
struct XPicture {
  int width = 0, height = 0;
  std::string rgb;
  bool operator==(const XPicture&) const = default;
};

class XDisplay {
 public:
  // The programs a display needs; the first one missing, empty when none is.
  static std::string missing(const std::vector<std::string>& programs) {
    for (const std::string& p : programs) {
      if (std::system(("command -v " + p + " > /dev/null 2>&1").c_str()) != 0) return p;
    }
    return {};
  }

  XDisplay() {
    why_not_ = missing({"Xvfb", "xdotool", "xwd", "xwdtopnm"});
    if (!why_not_.empty()) {
      why_not_ = "no " + why_not_ + " (scripts/install-deps test installs it)";
      return;
    }
    // The display's number from Xvfb itself, so that no other display is met.
    const std::string number = dir_ / "display";
    pids_.push_back(spawn("exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>" +
                          TmuxSession::quote(number) + " 2>" + TmuxSession::quote(dir_ / "xvfb.log")));
    for (int i = 0; i < 100 && name_.empty(); ++i) {
      usleep(100 * 1000);
      const std::string text = read_text(number);
      if (!text.empty() && text.back() == '\n') name_ = ":" + text.substr(0, text.size() - 1);
    }
    if (name_.empty()) why_not_ = "Xvfb did not start: " + read_text(dir_ / "xvfb.log");
  }

  ~XDisplay() {
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
      kill(-*it, SIGTERM);
      waitpid(*it, nullptr, 0);
    }
  }

  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool started() const { return !name_.empty(); }
  // The display's name, for DISPLAY.
  const std::string& name() const { return name_; }
  const std::string& why_not() const { return why_not_; }
  // A directory of the display's own, HOME of what runs on it.
  const TestTempDir& dir() const { return dir_; }

  // Starts a shell command on the display, in its directory.
  void run(const std::string& command) {
    pids_.push_back(spawn("cd " + TmuxSession::quote(dir_.path()) + " && HOME=" +
                          TmuxSession::quote(dir_.path()) + " DISPLAY=" + name_ + " exec " + command));
  }

  // The id of the window with the title, once it is mapped; empty if none
  // comes within the wait.
  std::string window(const std::string& title) {
    for (int i = 0; i < 100; ++i) {
      const std::string id = output("xdotool search --onlyvisible --name " + TmuxSession::quote("^" + title + "$"));
      if (!id.empty()) return id.substr(0, id.find('\n'));
      usleep(100 * 1000);
    }
    return {};
  }

  // Types the keys (xdotool's names, blank-separated) into the window.
  void keys(const std::string& window, const std::string& names) {
    output("xdotool windowfocus --sync " + window + " key --clearmodifiers --delay 40 " + names);
  }

  XPicture picture(const std::string& window) {
    XPicture p;
    const std::string ppm = output("xwd -silent -id " + window + " | xwdtopnm 2>/dev/null");
    // P6, width and height, the maximum 255, one blank, then the pixels.
    int max = 0, used = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &max, &used) != 3 || max != 255) return {};
    p.rgb = ppm.substr(static_cast<size_t>(used) + 1);
    if (p.rgb.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3) return {};
    return p;
  }

  // The picture once the window has stopped changing: the same twice in a
  // row a while apart.
  XPicture settled(const std::string& window) {
    XPicture last = picture(window);
    for (int i = 0; i < 50; ++i) {
      usleep(150 * 1000);
      XPicture now = picture(window);
      if (now == last) return now;
      last = std::move(now);
    }
    return last;
  }

  // What a shell command printed, with DISPLAY set.
  std::string output(const std::string& command) const {
    FILE* p = popen(("DISPLAY=" + name_ + " " + command + " 2>/dev/null").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) pclose(p);
    return out;
  }

  static std::string read_text(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    if (f) std::fclose(f);
    return out;
  }

 private:
  // sh -c in a process group of its own, so that all it starts ends with it.
  static pid_t spawn(const std::string& command) {
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);
    return pid;
  }

  TestTempDir dir_;
  std::string why_not_;
  std::string name_;
  std::vector<pid_t> pids_;
};

#endif  // KANATUNE_TESTING_X_DISPLAY_H_
