// kanatune itself in a terminal: tmux, 80 x 25 unless a test wants less, or
// a pseudo-terminal the test plays itself where tmux cannot act the part.
#include "terminal/terminal_machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "testing/clock.h"
#include "testing/kanatune_pty.h"
#include "testing/model_terminal.h"
#include "testing/locales.h"
#include "testing/pty_terminal.h"
#include "testing/temp_dir.h"
#include "testing/tmux_session.h"
#include "text/sjis_codec.h"

namespace {

std::string environment() {
  return "LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color KANATUNE=" +
         TmuxSession::quote(KANATUNE_BINARY);
}

// Runs kanatune between two snapshots of the terminal settings; the status
// file appears once both are taken. The pane stays alive so that the last
// picture can be read.
const char kBetweenSnapshots[] =
    "stty -g > before; \"$KANATUNE\"; echo $? > status.part; stty -g > after; "
    "mv status.part status; exec sleep 600";

std::vector<uint32_t> code_points(const std::string& utf8) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t c = len == 1 ? b : (b & (0x7F >> len));
    for (int k = 1; k < len && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out.push_back(c);
    i += static_cast<size_t>(len);
  }
  return out;
}

bool narrow_everywhere(uint32_t c) { return c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F); }

// Columns as tmux gives them: the C library's wcwidth in a UTF-8 locale.
int columns_of(uint32_t c) { return ModelTerminal().width_of(c); }

// Text of double-byte characters as tmux shows it: it draws the East Asian
// Ambiguous ones one column wide, so each is followed by the blank of its
// second column.
std::string as_shown(const std::string& utf8) {
  std::string out;
  for (uint32_t c : code_points(utf8)) {
    append_utf8(out, c);
    if (!narrow_everywhere(c) && columns_of(c) == 1) out += ' ';
  }
  return out;
}

int display_width(const std::string& utf8) {
  int columns = 0;
  for (uint32_t c : code_points(utf8)) columns += columns_of(c);
  return columns;
}

// The display column at which text starts in a captured row, -1 when absent.
int column_of(const std::string& row, const std::string& text) {
  const size_t at = row.find(text);
  return at == std::string::npos ? -1 : display_width(row.substr(0, at));
}

// The pid a command wrote with echo $$ > pid, once the line is complete.
int read_pid(TmuxSession& tmux) {
  tmux.wait_until([&] {
    const std::string s = tmux.read_file("pid");
    return !s.empty() && s.back() == '\n';
  });
  return std::atoi(tmux.read_file("pid").c_str());
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// kanatune itself in a pseudo-terminal.
void exec_kanatune() {
  setenv("LANG", "C.UTF-8", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("TERM", "xterm-256color", 1);
  execl(KANATUNE_BINARY, KANATUNE_BINARY, static_cast<char*>(nullptr));
}

const char kProbeRequest[] = "\x1b[6n";
const char kFirstPictureEnd[] = "ESC=\xe7\xb5\x82\xe4\xba\x86";  // the guide's last words
const char kLine[] = "\xe2\x94\x80";                                // U+2500

// How the picture after from draws the line characters: the clear that
// starts a picture, through the guide's last words.
struct Picture {
  size_t end = std::string::npos;  // npos: no whole picture yet
  bool pieces = false;             // two glyphs of one column each
  bool whole = false;              // one glyph over two columns
  bool ascii = false;              // two ASCII stand-ins, before any answer
};

// The title screen's separators: 25 line characters on row 1, 39 on row 22.
constexpr int kSeparatorCharacters = 25 + 39;

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

Picture picture_after(PtyTerminal& term, size_t from) {
  Picture p;
  const size_t clear = term.wait_for("\x1b[2J", from);
  if (clear == std::string::npos) return p;
  const size_t end = term.wait_for(kFirstPictureEnd, clear);
  if (end == std::string::npos) return p;
  const std::string drawn = term.output().substr(clear, end - clear);
  p.end = end;
  const size_t lines = count_of(drawn, kLine);
  p.pieces = lines == 2 * kSeparatorCharacters;
  p.whole = lines == kSeparatorCharacters;
  p.ascii = lines == 0 && count_of(drawn, "-") >= 2 * kSeparatorCharacters;
  return p;
}

// The terminal tells, in time or late, how far the probe's line character
// moved the cursor: the line characters are drawn for such a terminal, in
// two-column terminals one glyph over both columns, not two glyphs.
TEST(TermPty, LineCharactersFollowTheTerminalsAnswer) {
  const struct {
    const char* name;
    const char* answer;
    bool after_first_picture;
    bool wide;
  } table[] = {
      {"narrow", "\x1b[1;2R", false, false},
      {"wide", "\x1b[1;3R", false, true},
      {"wide, once the first picture is out", "\x1b[1;3R", true, true},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    PtyTerminal term(exec_kanatune);
    ASSERT_TRUE(term.started());
    size_t from = term.wait_for(kProbeRequest);
    ASSERT_NE(from, std::string::npos) << term.output();
    if (t.after_first_picture) {
      const Picture first = picture_after(term, from);
      ASSERT_NE(first.end, std::string::npos) << term.output();
      EXPECT_TRUE(first.ascii);  // no answer yet: one column in any terminal
      from = first.end;
    }
    term.send(t.answer);
    // An answer the program did not wait for comes with a picture of its
    // own; the first one may be drawn without it.
    Picture p = picture_after(term, from);
    if (t.wide) {
      while (p.end != std::string::npos && !p.whole) p = picture_after(term, p.end);
    }
    ASSERT_NE(p.end, std::string::npos) << term.output();
    EXPECT_EQ(p.whole, t.wide);
    EXPECT_EQ(p.pieces, !t.wide);

    term.send("\x1b");
    const int status = term.wait_for_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << term.output();
  }
}

// A terminal that never answers and draws the ambiguous characters wide
// (xterm -cjk_width behind a proxy that drops the reply): every screen of
// the tour keeps each glyph in its column, nothing wraps or scrolls.
TEST(TermPty, NoAnswerOnAWideTerminalStillShowsEveryScreen) {
  PtyTerminal term(exec_kanatune);
  ASSERT_TRUE(term.started());
  ASSERT_NE(term.wait_for(kProbeRequest), std::string::npos) << term.output();
  ModelTerminal model(true);
  size_t fed = 0;
  // Feeds what came until the guide row shows the text.
  auto shows = [&](const std::string& guide) {
    for (int i = 0; i < 100; ++i) {
      term.read_for(50);
      model.feed(term.output().substr(fed));
      fed = term.output().size();
      if (model.text(23).find(guide) != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(shows("RET=実行")) << model.text(23);
  EXPECT_EQ(model.error(), "");
  EXPECT_EQ(model.at(0, 56).glyph, "K");
  EXPECT_EQ(model.at(1, 50).glyph, " ");
  EXPECT_EQ(model.at(1, 51).glyph, "R");
  EXPECT_EQ(model.at(5, 20).glyph, "《");
  const struct {
    const char* keys;
    const char* guide;
  } tour[] = {
      {"j\r", "M=移動"},           // the operation key screen
      {"\r", "TAB=シフト巡回"},    // its key picker
      {"\x1b", "M=移動"},          // back on the key screen
      {"\x1b", "RET=実行"},        // the menu
      {"k\r", "=設定"},            // the environment settings
  };
  for (const auto& step : tour) {
    SCOPED_TRACE(step.keys);
    term.send(step.keys);
    ASSERT_TRUE(shows(step.guide)) << model.text(23);
    term.read_for(100);
    ASSERT_TRUE(shows(step.guide)) << model.text(23);
    ASSERT_EQ(model.error(), "");
    EXPECT_EQ(model.at(23, 0).continuation, false);
    EXPECT_EQ(model.wraps(), 0);
  }
  term.send("\x1b\x1b\x1b");
  const int status = term.wait_for_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Whether the output shows the cursor again after it last hid it.
bool cursor_shown_at_the_end(const std::string& output) {
  const size_t hidden = output.rfind("\x1b[?25l");
  const size_t shown = output.rfind("\x1b[?25h");
  return shown != std::string::npos && (hidden == std::string::npos || shown > hidden);
}

// Signals from outside that end the process.
struct EndingSignal {
  int number;
  const char* name;
};

std::ostream& operator<<(std::ostream& os, const EndingSignal& s) { return os << s.name; }

class TermPtySignal : public testing::TestWithParam<EndingSignal> {};

TEST_P(TermPtySignal, GivesTheTerminalBack) {
  const int sig = GetParam().number;
  PtyTerminal term(exec_kanatune);
  ASSERT_TRUE(term.started());
  ASSERT_NE(term.wait_for(kProbeRequest), std::string::npos) << term.output();
  term.send("\x1b[1;2R");
  ASSERT_NE(term.wait_for(kFirstPictureEnd), std::string::npos) << term.output();
  ASSERT_FALSE(same_settings(term.settings(), term.start_settings()));
  ASSERT_FALSE(cursor_shown_at_the_end(term.output()));
  ASSERT_EQ(kill(term.pid(), sig), 0);
  const int status = term.wait_for_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
  EXPECT_TRUE(same_settings(term.settings(), term.start_settings()));
  EXPECT_TRUE(cursor_shown_at_the_end(term.output())) << term.output();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TermPtySignal,
    testing::Values(EndingSignal{SIGTERM, "TERM"}, EndingSignal{SIGHUP, "HUP"},
                    EndingSignal{SIGINT, "INT"}, EndingSignal{SIGQUIT, "QUIT"},
                    EndingSignal{SIGPIPE, "PIPE"}, EndingSignal{SIGALRM, "ALRM"},
                    EndingSignal{SIGUSR1, "USR1"}, EndingSignal{SIGUSR2, "USR2"},
                    EndingSignal{SIGVTALRM, "VTALRM"}, EndingSignal{SIGPROF, "PROF"},
                    EndingSignal{SIGXCPU, "XCPU"}, EndingSignal{SIGXFSZ, "XFSZ"},
                    EndingSignal{SIGTRAP, "TRAP"}, EndingSignal{SIGSYS, "SYS"},
                    EndingSignal{SIGABRT, "ABRT"}, EndingSignal{SIGRTMIN, "RTMIN"}),
    [](const testing::TestParamInfo<EndingSignal>& info) { return std::string(info.param.name); });

volatile int g_never = -1;

int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == g_never) return 0;
  return recurse(depth + 1) + frame[0];
}

// The program itself crashes, with the terminal raw and the cursor hidden.
TEST(TermPty, CrashGivesTheTerminalBack) {
  const struct {
    const char* name;
    void (*crash)();
  } table[] = {
      {"stack overflow", [] { std::exit(recurse(0)); }},
      {"bad address", [] { volatile std::uintptr_t at = 16; *reinterpret_cast<volatile int*>(at) = 1; }},
      {"abort", [] { std::abort(); }},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    PtyTerminal term([&] {
      std::string error;
      Machine* m = open_terminal_machine(error);
      if (!m) _exit(125);
      m->device_info(0, 1, kDeviceIsDevice | kDeviceRaw);
      for (const char* p = "\x1b[>5h"; *p; ++p) m->write_console_byte(static_cast<uint8_t>(*p));
      m->read_key();
      t.crash();
    });
    ASSERT_TRUE(term.started());
    ASSERT_NE(term.wait_for(kProbeRequest), std::string::npos) << term.output();
    term.send("\x1b[1;2R");
    ASSERT_NE(term.wait_for("\x1b[?25l"), std::string::npos) << term.output();
    ASSERT_FALSE(same_settings(term.settings(), term.start_settings()));
    term.send("a");
    const int status = term.wait_for_exit();
    ASSERT_NE(status, -1);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_settings(term.settings(), term.start_settings()));
    EXPECT_TRUE(cursor_shown_at_the_end(term.output())) << term.output();
  }
}

#define SKIP_WITHOUT_TMUX()                                         \
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed"

TEST(TermTmux, TitleScreenThenEscLeavesTheTerminalAsItWas) {
  SKIP_WITHOUT_TMUX();
  TmuxSession tmux(kBetweenSnapshots, 80, 25, environment());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0)) << tmux.capture();
  ASSERT_TRUE(tmux.wait_for_text(as_shown("↓↑=選択  RET=実行  ESC=終了"), 23)) << tmux.capture();

  const std::string title = tmux.row(0);
  EXPECT_EQ(column_of(title, "NEC AIかな漢字変換 カスタマイズユーティリティー"), 0) << title;
  EXPECT_EQ(column_of(title, "KANATUNE Version 01.01"), 56) << title;
  // The separator under the title: line characters, two columns each.
  EXPECT_EQ(column_of(tmux.row(1), " Rebuilt for POSIX terminals"), 50) << tmux.row(1);
  // Colours: the title white, the separator light blue, the selected entry
  // yellow and reversed.
  EXPECT_NE(tmux.row(0, true).find("97"), std::string::npos) << tmux.row(0, true);
  EXPECT_NE(tmux.row(1, true).find("96"), std::string::npos) << tmux.row(1, true);
  const std::string selected = tmux.row(3, true);
  EXPECT_NE(selected.find("93"), std::string::npos) << selected;
  EXPECT_NE(selected.find("\x1b[7m"), std::string::npos) << selected;

  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_file("status")) << tmux.capture();
  EXPECT_EQ(tmux.read_file("status"), "0\n");
  EXPECT_NE(tmux.row(21).find("またのご利用をお待ち申しております。"), std::string::npos)
      << tmux.capture();
  EXPECT_FALSE(tmux.read_file("before").empty());
  EXPECT_EQ(tmux.read_file("after"), tmux.read_file("before"));
  EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux.format("#{cursor_y} #{cursor_x}"), "22 0");
}

TEST(TermTmux, ArrowKeysMoveTheSelection) {
  SKIP_WITHOUT_TMUX();
  TmuxSession tmux("exec \"$KANATUNE\"", 80, 25, environment());
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0)) << tmux.capture();
  ASSERT_TRUE(tmux.wait_for_text("ESC", 23)) << tmux.capture();
  tmux.send_keys({"Down", "Down"});
  // The third entry (row 7) is the selected one now, the first is not.
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.row(7, true).find("\x1b[7m") != std::string::npos; }))
      << tmux.capture(true);
  EXPECT_EQ(tmux.row(3, true).find("\x1b[7m"), std::string::npos) << tmux.capture(true);
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_exit()) << tmux.format("#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}") << tmux.capture();
  EXPECT_EQ(tmux.exit_status(), 0);
}

TEST(TermTmux, TooSmallWindowShowsANoticeUntilResized) {
  SKIP_WITHOUT_TMUX();
  TmuxSession tmux("exec \"$KANATUNE\"", 60, 20, environment());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("The window is too small (now 60 x 20).")) << tmux.capture();
  ASSERT_TRUE(tmux.wait_for_text("Make it at least 80 x 25; CTRL+C leaves.")) << tmux.capture();
  EXPECT_EQ(tmux.capture().find("KANATUNE Version"), std::string::npos);
  tmux.resize(80, 25);
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0)) << tmux.capture();
  ASSERT_TRUE(tmux.wait_for_text("ESC", 23)) << tmux.capture();
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_exit()) << tmux.format("#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}") << tmux.capture();
  EXPECT_EQ(tmux.exit_status(), 0);
}

TEST(TermTmux, SigtermLeavesTheTerminalAsItWas) {
  SKIP_WITHOUT_TMUX();
  TmuxSession tmux(
      "stty -g > before; sh -c 'echo $$ > pid; exec \"$KANATUNE\"'; echo $? > status.part; "
      "stty -g > after; mv status.part status; exec sleep 600",
      80, 25, environment());
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0)) << tmux.capture();
  ASSERT_TRUE(tmux.wait_for_text("ESC", 23)) << tmux.capture();
  const int pid = read_pid(tmux);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(tmux.wait_for_file("status")) << tmux.capture();
  EXPECT_EQ(tmux.read_file("status"), "143\n");
  EXPECT_FALSE(tmux.read_file("before").empty());
  EXPECT_EQ(tmux.read_file("after"), tmux.read_file("before"));
  EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux.format("#{keypad_flag}"), "0");
}

// As under an interactive shell: the job stops with the terminal given back
// and, brought to the foreground again, takes it and draws the screen anew.
TEST(TermTmux, SuspendGivesTheTerminalBackUntilContinued) {
  SKIP_WITHOUT_TMUX();
  TmuxSession tmux(
      "set -m; stty -g > before; sh -c 'echo $$ > pid; exec \"$KANATUNE\"'; "
      "echo $? > stop_status; stty -g > stopped; printf '\\033[H\\033[2Jstopped'; "
      "while [ ! -e go ]; do sleep 0.02; done; fg > /dev/null; "
      "echo $? > status.part; stty -g > after; mv status.part status; exec sleep 600",
      80, 25, environment());
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0)) << tmux.capture();
  ASSERT_TRUE(tmux.wait_for_text("ESC", 23)) << tmux.capture();
  const int pid = read_pid(tmux);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  // The shell prints "stopped" once it has written both files.
  ASSERT_TRUE(tmux.wait_for_text("stopped", 0)) << tmux.capture();
  EXPECT_EQ(tmux.read_file("stop_status"), "148\n");
  EXPECT_EQ(tmux.read_file("stopped"), tmux.read_file("before"));
  EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux.format("#{keypad_flag}"), "0");

  // fg continues it: the whole picture comes back over the shell's text,
  // and the cursor is hidden again.
  tmux.write_file("go", "");
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0)) << tmux.capture();
  ASSERT_TRUE(tmux.wait_for_text("ESC", 23)) << tmux.capture();
  EXPECT_TRUE(tmux.wait_until([&] { return tmux.format("#{cursor_flag}") == "0"; }));
  EXPECT_EQ(tmux.format("#{keypad_flag}"), "1");
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_file("status")) << tmux.capture();
  EXPECT_EQ(tmux.read_file("status"), "0\n");
  EXPECT_EQ(tmux.read_file("after"), tmux.read_file("before"));
}

// The path prompt of "データファイル読み出し" (the sixth menu entry): a box of
// line characters and a line editor reading console input.
void open_data_file_prompt(TmuxSession& tmux) {
  tmux.send_keys({"Down", "Down", "Down", "Down", "Down", "Enter"});
}

// The display column of the last occurrence of text, -1 when absent.
int last_column_of(const std::string& row, const std::string& text) {
  const size_t at = row.rfind(text);
  return at == std::string::npos ? -1 : display_width(row.substr(0, at));
}

TEST(TermTmux, TypedTextReachesTheConsoleAsShiftJis) {
  SKIP_WITHOUT_TMUX();
  TmuxSession tmux("exec \"$KANATUNE\"", 80, 25, environment());
  ASSERT_TRUE(tmux.wait_for_text("ESC", 23)) << tmux.capture();
  open_data_file_prompt(tmux);
  ASSERT_TRUE(tmux.wait_for_text("ファイル名 = ", 19)) << tmux.capture();

  // The box: corners and sides in the same columns.
  const std::string top = tmux.row(18), side = tmux.row(19), bottom = tmux.row(20);
  EXPECT_EQ(column_of(top, "┌"), column_of(side, "│")) << top << "\n" << side;
  EXPECT_EQ(column_of(bottom, "└"), column_of(side, "│")) << bottom << "\n" << side;
  const int right = column_of(top, "┐");
  EXPECT_EQ(column_of(bottom, "┘"), right) << bottom;
  EXPECT_EQ(last_column_of(side, "│"), right) << side;

  // Letters upper-cased by the editor, kana and a circled digit converted
  // to Shift-JIS and back on the screen, a half-width katakana.
  tmux.send_text("abcあ①ｱ");
  ASSERT_TRUE(tmux.wait_for_text(as_shown("ファイル名 = ABCあ①ｱ"), 19)) << tmux.capture();
  EXPECT_EQ(tmux.format("#{cursor_flag} #{cursor_y} #{cursor_x}"),
            "1 19 " + std::to_string(column_of(tmux.row(19), "ファイル名") + 21));
  tmux.send_keys({"BSpace", "BSpace"});
  ASSERT_TRUE(tmux.wait_for_text("ファイル名 = ABCあ ", 19)) << tmux.capture();

  // Raw: CTRL+C is a character like the others (one the editor refuses
  // with a beep), not the end of the program.
  EXPECT_EQ(tmux.format("#{window_bell_flag}"), "0");
  tmux.send_keys({"C-c"});
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.format("#{window_bell_flag}") == "1"; }));
  EXPECT_EQ(tmux.format("#{pane_dead}"), "0");
  tmux.send_text("d");
  ASSERT_TRUE(tmux.wait_for_text("ファイル名 = ABCあD", 19)) << tmux.capture();
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.row(19).find("ファイル名") == std::string::npos; }))
      << tmux.capture();
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_exit());
  EXPECT_EQ(tmux.exit_status(), 0);
}

// Standard input redirected: it is the DOS console until its end, then the
// keyboard is again.
TEST(TermTmux, RedirectedStandardInputIsTheConsoleUntilItsEnd) {
  SKIP_WITHOUT_TMUX();
  TmuxSession tmux("printf 'zzz\\r' > input; exec \"$KANATUNE\" < input", 80, 25, environment());
  ASSERT_TRUE(tmux.wait_for_text("ESC", 23)) << tmux.capture();
  open_data_file_prompt(tmux);
  // The file's path and RET: there is no such data file.
  ASSERT_TRUE(tmux.wait_for_text("データファイルが見つかりません。", 21)) << tmux.capture();
  // Its end reached, the prompt reads the keyboard.
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("ファイル名 = ZZZ", 19)) << tmux.capture();
  tmux.send_text("q");
  ASSERT_TRUE(tmux.wait_for_text("ファイル名 = ZZZQ", 19)) << tmux.capture();
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.row(19).find("ファイル名") == std::string::npos; }))
      << tmux.capture();
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_exit());
  EXPECT_EQ(tmux.exit_status(), 0);
}

// Standard input redirected: it is the DOS console, the keyboard stays the
// terminal's.
TEST(TermTmux, KeysComeFromTheTerminalWithStandardHandlesRedirected) {
  SKIP_WITHOUT_TMUX();
  TmuxSession tmux("exec \"$KANATUNE\" < /dev/null > /dev/null", 80, 25, environment());
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0)) << tmux.capture();
  ASSERT_TRUE(tmux.wait_for_text("ESC", 23)) << tmux.capture();
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_exit()) << tmux.format("#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}") << tmux.capture();
  EXPECT_EQ(tmux.exit_status(), 0);
}

// The locales a clean machine may lack, made for the tests that need them,
// once; their folder goes when the tests' process ends.
TestLocales& test_locales() {
  static TestLocales locales;
  static const bool made = [] {
    locales.add("ja_JP", "EUC-JP", "ja_JP.eucJP");
    locales.add("ja_JP", "SHIFT_JIS", "ja_JP.SJIS");
    locales.add("en_US", "ISO-8859-1", "en_US.ISO-8859-1");
    return true;
  }();
  static_cast<void>(made);
  return locales;
}

// Whether the locale could be made here; a row that needs one that could
// not is left out, and says so.
bool locale_made(const std::string& name) {
  if (std::filesystem::exists(test_locales().path() + "/" + name)) return true;
  std::fprintf(stderr, "no locale %s on this machine (localedef, locale sources): row left out\n", name.c_str());
  return false;
}

std::string in_charset(const std::string& utf8, const char* charset) {
  if (std::string(charset) == "UTF-8") return utf8;
  const std::string command = "printf '%s' " + TmuxSession::quote(utf8) + " | iconv -f UTF-8 -t " + charset;
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[256];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

TEST(TermMachine, NoControllingTerminalIsAClearError) {
  const char* japanese = "制御端末がありません。端末の中で起動してください。";
  const struct {
    const char* locale;
    const char* charset;
    const char* message;
  } table[] = {{"C.UTF-8", "UTF-8", "there is no controlling terminal; start kanatune in a terminal"},
               {"ja_JP.eucJP", "EUC-JP", japanese},
               {"ja_JP.SJIS", "CP932", japanese}};
  for (const auto& t : table) {
    SCOPED_TRACE(t.locale);
    if (std::string(t.locale) != "C.UTF-8" && !locale_made(t.locale)) continue;
    // setsid: a new session has no controlling terminal.
    const std::string command = "LOCPATH=" + TmuxSession::quote(test_locales().path()) + " LC_ALL=" +
                                t.locale + " TERM=xterm setsid " + TmuxSession::quote(KANATUNE_BINARY) +
                                " < /dev/null 2>&1 | head -c 200";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    EXPECT_EQ(out, "kanatune: " + in_charset(t.message, t.charset) + "\n");
  }
}

// What kanatune started outside any terminal writes to standard error,
// under the environment given.
std::string refusal_under(const std::string& env) {
  const std::string command = "env -i LOCPATH=" + TmuxSession::quote(test_locales().path() + ":" + KANATUNE_TEST_LOCPATH) +
                              " TERM=xterm " + env + " setsid " + TmuxSession::quote(KANATUNE_BINARY) +
                              " < /dev/null 2>&1 | head -c 400";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[256];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

// A locale that is not installed, named by one setting: the others are
// kept, each category on its own; the character set follows LC_CTYPE and
// the language LC_MESSAGES, and one line names the missing locale.
TEST(TermMachine, EachLocaleCategoryOnItsOwn) {
  const char* japanese = "制御端末がありません。端末の中で起動してください。";
  const char* english = "there is no controlling terminal; start kanatune in a terminal";
  const std::string missing = "zz_ZZ.UTF-8";
  const std::string c_locale = "the locale " + missing + " is not installed; the C locale (UTF-8) is used";
  const std::string others_english = "the locale " + missing + " is not installed; the other locale settings are used";
  const std::string others_japanese = "ロケール " + missing + " はインストールされていません。ほかのロケール設定を使います。";
  const struct {
    std::string env;
    const char* charset;
    std::string warning;  // empty: none
    const char* message;
  } table[] = {
      {"LANG=ja_JP.eucJP LC_TIME=" + missing, "EUC-JP", others_japanese, japanese},
      {"LANG=ja_JP.UTF-8 LC_TIME=" + missing, "UTF-8", others_japanese, japanese},
      {"LANG=ja_JP.SJIS LC_COLLATE=" + missing, "CP932", others_japanese, japanese},
      {"LANG=" + missing + " LC_CTYPE=ja_JP.eucJP LC_MESSAGES=ja_JP.eucJP", "EUC-JP", others_japanese, japanese},
      {"LANG=" + missing + " LC_CTYPE=ja_JP.UTF-8", "UTF-8", others_english, english},
      {"LANG=ja_JP.UTF-8 LC_MESSAGES=" + missing, "UTF-8", others_english, english},
      {"LANG=ja_JP.UTF-8 LC_CTYPE=" + missing, "UTF-8", c_locale, english},
      {"LANG=ja_JP.eucJP LC_ALL=" + missing, "UTF-8", c_locale, english},
      {"LC_ALL=ja_JP.eucJP LC_TIME=" + missing, "EUC-JP", "", japanese},  // LC_ALL rules over LC_TIME
      {"LANG=ja_JP.eucJP", "EUC-JP", "", japanese},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.env);
    if (!locale_made("ja_JP.eucJP") || !locale_made("ja_JP.SJIS")) GTEST_SKIP();
    std::string want;
    if (!t.warning.empty()) want += "kanatune: " + in_charset(t.warning, t.charset) + "\n";
    want += "kanatune: " + in_charset(t.message, t.charset) + "\n";
    EXPECT_EQ(refusal_under(t.env), want);
  }
}

// A terminal that cannot show the screen is refused before anything is
// sent to it: one line on standard error, in Japanese where the locale is
// Japanese, and status 8. A locale that is not installed is the C
// locale, UTF-8, after a warning: not the character set its name gives.
TEST(TermMachine, RefusesATerminalThatCannotShowTheScreen) {
  const struct {
    const char* name;
    const char* term;  // nullptr: TERM not set
    const char* locale;
    std::string message;  // UTF-8 before conversion
    const char* charset;
  } table[] = {
      {"dumb terminal", "dumb", "C.UTF-8", "kanatune: this terminal (TERM=dumb) cannot show the screen", "UTF-8"},
      {"no TERM", nullptr, "C.UTF-8", "kanatune: the terminal type (TERM) is not set, so the screen cannot be shown",
       "UTF-8"},
      {"dumb terminal, EUC-JP", "dumb", "ja_JP.eucJP", "kanatune: この端末(TERM=dumb)では画面を表示できません。", "EUC-JP"},
      {"dumb terminal, Shift-JIS", "dumb", "ja_JP.SJIS", "kanatune: この端末(TERM=dumb)では画面を表示できません。", "CP932"},
      {"ISO-8859-1 locale", "xterm", "en_US.ISO-8859-1",
       "kanatune: the locale's character set (ISO-8859-1) cannot show Japanese; use a UTF-8, EUC-JP or "
       "Shift-JIS locale",
       "UTF-8"},
      {"a Latin-1 locale that is not installed", "dumb", "xx_XX.ISO-8859-1",
       "kanatune: the locale xx_XX.ISO-8859-1 is not installed; the C locale (UTF-8) is used\r\n"
       "kanatune: this terminal (TERM=dumb) cannot show the screen",
       "UTF-8"},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    if (std::string(t.locale) != "C.UTF-8" && std::string(t.locale).rfind("xx_", 0) != 0 &&
        !locale_made(t.locale)) {
      continue;
    }
    const std::string locale_path = test_locales().path();
    PtyTerminal term([&] {
      setenv("LOCPATH", locale_path.c_str(), 1);
      setenv("LC_ALL", t.locale, 1);
      if (t.term) {
        setenv("TERM", t.term, 1);
      } else {
        unsetenv("TERM");
      }
      execl(KANATUNE_BINARY, KANATUNE_BINARY, static_cast<char*>(nullptr));
    });
    ASSERT_TRUE(term.started());
    const int status = term.wait_for_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 8) << status;
    // The terminal's output processing makes LF a CR LF.
    EXPECT_EQ(term.output(), in_charset(t.message, t.charset) + "\r\n");
    EXPECT_TRUE(same_settings(term.settings(), term.start_settings()));
  }
}

// Stopped and continued, the program sends again what the terminal lost
// with the stop: the picture, the hidden cursor, the kitty protocol, and
// in the line editor the cursor's shape and visibility.
TEST(TermPty, ContinuedAfterAStopTheTerminalIsSetAgain) {
  const struct {
    const char* name;
    bool kitty;
    bool editing;
  } table[] = {
      {"menu", false, false},
      {"menu, kitty", true, false},
      {"line editor", false, true},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    KanatunePty k({.kitty = t.kitty});
    ASSERT_TRUE(k.started()) << k.term.output();
    if (t.editing) {
      ASSERT_NE(k.send_and_wait("\x1b[B\x1b[B\x1b[B\r", "\x1b[?25h"), std::string::npos);
      k.term.read_until_quiet(100);
    }
    const size_t from = k.term.output().size();
    // Here the stop is dropped (no job control): the handler gives the
    // terminal back and takes it again at once.
    ASSERT_EQ(kill(k.term.pid(), SIGTSTP), 0);
    const size_t left = k.term.wait_for("\x1b[?25h", from);
    ASSERT_NE(left, std::string::npos) << k.term.output().substr(from);
    // The picture again, to its end.
    ASSERT_NE(k.term.wait_for(t.editing ? "\x1b[?25h" : kMenuGuideEnd, left + 6), std::string::npos);
    k.term.read_for(100);
    const std::string after = k.term.output().substr(left + 6);
    if (t.editing) {
      const size_t shape = after.find("\x1b[6 q");
      EXPECT_NE(shape, std::string::npos) << testing::PrintToString(after);
      EXPECT_NE(after.find("\x1b[?25h"), std::string::npos) << testing::PrintToString(after);
    } else {
      EXPECT_NE(after.find("\x1b[?25l"), std::string::npos) << testing::PrintToString(after);
      EXPECT_EQ(after.find("\x1b[?25h"), std::string::npos) << testing::PrintToString(after);
    }
    EXPECT_EQ(after.find("\x1b[>1u") != std::string::npos, t.kitty) << testing::PrintToString(after);
    k.term.send(t.editing ? "\x1b" : "");
    k.term.send(k.esc());
    EXPECT_TRUE(WIFEXITED(k.term.wait_for_exit()));
  }
}

// "[処理中]" stands on the guide row while a file command works: the
// terminal gets it before the outcome.
TEST(TermPty, ProcessingReachesTheTerminalDuringAFileCommand) {
  const struct {
    const char* name;
    int entry;
    const char* path;
    const char* outcome;
  } table[] = {
      {"read system data", 3, "nofile", "システムファイルが見つかりません。"},
      {"read a data file", 5, "nofile", "データファイルが見つかりません。"},
      {"write a data file", 6, "new.dat", "データファイルに書き込みました。"},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    TestTempDir dir;
    KanatunePty k({.directory = dir.path()});
    ASSERT_TRUE(k.started()) << k.term.output();
    std::string keys;
    for (int i = 0; i < t.entry; ++i) keys += "\x1b[B";
    ASSERT_NE(k.send_and_wait(keys + "\r", "ファイル名 = "), std::string::npos);
    k.term.send(t.path);
    k.term.read_until_quiet(100);
    const size_t from = k.term.output().size();
    const size_t outcome = k.send_and_wait("\r", t.outcome);
    ASSERT_NE(outcome, std::string::npos) << k.term.output().substr(from);
    const size_t processing = k.term.output().find("[処理中]", from);
    EXPECT_LT(processing, outcome) << testing::PrintToString(k.term.output().substr(from));
    k.term.send("\x1b");
    EXPECT_TRUE(WIFEXITED(k.term.wait_for_exit()));
  }
}

// While the line editor waits the cursor is a steady bar, which leaves the
// green-reverse cell under it visible; the user's own shape comes back
// when the editor is done, when a signal ends the program, and at exit.
TEST(TermPty, EditorCursorShapeAndTheUsersBack) {
  const struct {
    const char* name;
    int answered;  // the shape the terminal tells, -1 none
    const char* users;
    bool signal;
  } table[] = {
      {"shape not told", -1, "\x1b[ q", false},  // the terminal's own, 0 left out
      {"shape told", 2, "\x1b[2 q", false},
      {"shape told, ended by a signal while editing", 1, "\x1b[1 q", true},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    KanatunePty k({.cursor_shape = t.answered});
    ASSERT_TRUE(k.started()) << k.term.output();
    const size_t query = k.term.output().find("$q q");
    ASSERT_NE(query, std::string::npos);
    EXPECT_EQ(k.term.output().find(" q", query + 4), std::string::npos) << "no shape before the editor";
    const size_t from = k.term.output().size();
    ASSERT_NE(k.send_and_wait("\x1b[B\x1b[B\x1b[B\r", "\x1b[?25h"), std::string::npos);
    const std::string opened = k.term.output().substr(from);
    EXPECT_LT(opened.find("\x1b[6 q"), opened.find("\x1b[?25h")) << testing::PrintToString(opened);
    const size_t editing = k.term.output().size();
    if (t.signal) {
      ASSERT_EQ(kill(k.term.pid(), SIGTERM), 0);
      EXPECT_TRUE(WIFSIGNALED(k.term.wait_for_exit()));
      EXPECT_NE(k.term.output().find(t.users, editing), std::string::npos);
      continue;
    }
    // Typing keeps the shape: nothing sent for it again.
    ASSERT_NE(k.send_and_wait("a", "A"), std::string::npos);
    k.term.read_until_quiet(60, 0);
    EXPECT_EQ(k.term.output().find(" q", editing), std::string::npos);
    const size_t typed = k.term.output().size();
    ASSERT_NE(k.send_and_wait("\x1b", "\x1b[?25l"), std::string::npos);
    EXPECT_NE(k.term.wait_for(t.users, typed), std::string::npos);
    k.term.send("\x1b");
    EXPECT_TRUE(WIFEXITED(k.term.wait_for_exit()));
    const std::string& out = k.term.output();
    EXPECT_GT(out.rfind(t.users), out.rfind("\x1b[6 q"));
    EXPECT_TRUE(cursor_shown_at_the_end(out));
  }
}

}  // namespace

namespace {

TEST(TermTmux, HarnessReportsExitStatusAndScreen) {
  SKIP_WITHOUT_TMUX();
  TmuxSession tmux("printf 'one\\ntwo'; sleep 0.5; exit 7", 40, 10);
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("two", 1)) << tmux.capture();
  EXPECT_EQ(tmux.row(0), "one");
  ASSERT_TRUE(tmux.wait_for_exit()) << tmux.format("#{pane_dead}:#{pane_dead_status}");
  EXPECT_EQ(tmux.exit_status(), 7);
}

// The commands are written for sh; the tmux server would run them with the
// user's login shell, whatever that is.
TEST(TermTmux, HarnessRunsTheCommandWithShWhateverTheLoginShell) {
  SKIP_WITHOUT_TMUX();
  const char* login = std::getenv("SHELL");
  const std::string saved = login ? login : "";
  setenv("SHELL", "/bin/false", 1);
  TmuxSession tmux("exit 3", 40, 10);
  if (login) {
    setenv("SHELL", saved.c_str(), 1);
  } else {
    unsetenv("SHELL");
  }
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
  EXPECT_EQ(tmux.exit_status(), 3);
}

}  // namespace
