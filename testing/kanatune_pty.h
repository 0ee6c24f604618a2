// kanatune itself on a pseudo-terminal that the test plays, for what tmux
// cannot act: answering the questions kanatune asks at start or not,
// sending a key's bytes apart, reading every byte kanatune writes.
//
//   KanatunePty k({.kitty = true});
//   ASSERT_TRUE(k.started());        // the first picture is out
//   k.term.send("\x1b[27u");         // ESC, as a kitty terminal sends it
//   EXPECT_EQ(k.term.wait_for_exit(), 0);
#ifndef KANATUNE_TESTING_KANATUNE_PTY_H_
#define KANATUNE_TESTING_KANATUNE_PTY_H_

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "testing/pty_terminal.h"

struct KanatuneStart {
  bool kitty = false;        // answer the kitty keyboard protocol query
  int cursor_shape = -1;     // answer the cursor shape query with it
  bool ambiguous_wide = false;
  std::string stdin_path = {};   // standard input from this file
  std::string stdout_path = {};  // standard output to this file
  std::string directory = {};    // working directory
  std::string locale = "C.UTF-8";
  std::string locale_path = {};  // LOCPATH
  bool answer = true;        // answer at all (else the first picture is not waited for)
};

// The bytes kanatune's guide row ends with on the main menu: "ESC=終了".
inline const char* const kMenuGuideEnd = "ESC=\xe7\xb5\x82\xe4\xba\x86";

class KanatunePty {
 public:
  explicit KanatunePty(const KanatuneStart& start = {})
      : start_(start), term([this] { exec(); }) {
    if (!term.started() || !start_.answer) return;
    if (term.wait_for("\x1b[6n") == std::string::npos) return;
    std::string answer;
    if (start_.kitty) answer += "\x1b[?0u";
    if (start_.cursor_shape >= 0) answer += "\x1bP1$r" + std::to_string(start_.cursor_shape) + " q\x1b\\";
    answer += start_.ambiguous_wide ? "\x1b[1;3R" : "\x1b[1;2R";
    term.send(answer);
    first_picture_ = term.wait_for(kMenuGuideEnd) != std::string::npos;
  }

  // The first picture of the main menu is out.
  bool started() const { return first_picture_; }
  // The ESC key as this terminal sends it.
  std::string esc() const { return start_.kitty ? "\x1b[27u" : "\x1b"; }
  // Sends keys and waits for the text that they make appear after now.
  size_t send_and_wait(const std::string& keys, const std::string& text) {
    const size_t from = term.output().size();
    term.send(keys);
    return term.wait_for(text, from);
  }

 private:
  void exec() {
    setenv("LANG", start_.locale.c_str(), 1);
    setenv("LC_ALL", start_.locale.c_str(), 1);
    setenv("TERM", "xterm-256color", 1);
    if (!start_.locale_path.empty()) setenv("LOCPATH", start_.locale_path.c_str(), 1);
    if (!start_.directory.empty() && chdir(start_.directory.c_str()) != 0) _exit(125);
    if (!start_.stdin_path.empty()) {
      const int fd = open(start_.stdin_path.c_str(), O_RDONLY);
      if (fd < 0 || dup2(fd, 0) < 0) _exit(125);
    }
    if (!start_.stdout_path.empty()) {
      const int fd = open(start_.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(125);
    }
    execl(KANATUNE_BINARY, KANATUNE_BINARY, static_cast<char*>(nullptr));
  }

  KanatuneStart start_;
  bool first_picture_ = false;

 public:
  PtyTerminal term;
};

#endif  // KANATUNE_TESTING_KANATUNE_PTY_H_
