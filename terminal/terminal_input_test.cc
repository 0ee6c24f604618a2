// Keys and console input of kanatune in a terminal, tried as a user would:
// Japanese characters where a command key is expected, CTRL+J, the control
// keys a terminal would take for itself, a window too small, a character
// Shift-JIS lacks, an arrow key whose bytes arrive apart, console input
// redirected from a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "terminal/term_keys.h"
#include "testing/clock.h"
#include "testing/data_files.h"
#include "testing/files.h"
#include "testing/kanatune_pty.h"
#include "testing/synthetic_driver.h"
#include "testing/temp_dir.h"
#include "testing/tmux_session.h"

namespace {

#define SKIP_WITHOUT_TMUX() \
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed"

const char kDown[] = "\x1b[B";
// The outcome of a data-file command whose file is not there.
const char kNoDataFile[] = "データファイルが見つかりません。";
const char kFarewell[] = "またのご利用をお待ち申しております。";

std::string environment() {
  return "LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color KANATUNE=" +
         TmuxSession::quote(KANATUNE_BINARY);
}

bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// The prompt of "データファイル読み出し", the sixth menu entry.
size_t open_data_read_prompt(KanatunePty& k) {
  std::string keys;
  for (int i = 0; i < 5; ++i) keys += kDown;
  return k.send_and_wait(keys + "\r", "ファイル名 = ");
}

// Japanese characters whose trail bytes are letters of the sets asked:
// "テ" is 0x83 0x65 (e: the menu's E, end), "ペ" 0x83 0x79 (y: yes).
TEST(TermInputTmux, JapaneseCharacterAnswersNoQuestion) {
  SKIP_WITHOUT_TMUX();
  TmuxSession tmux("exec \"$KANATUNE\"", 80, 25, environment());
  const std::string kept = data_test::example_file("メモ\n");
  tmux.write_file("x.dat", kept);
  ASSERT_TRUE(tmux.wait_for_text("ESC", 23)) << tmux.capture();
  tmux.send_text("テ");
  tmux.send_keys({"Down"});
  // Still the menu, the selection on the second entry.
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.row(5, true).find("\x1b[7m") != std::string::npos; }))
      << tmux.capture(true);
  for (int i = 0; i < 5; ++i) tmux.send_keys({"Down"});
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("ファイル名 = ", 19)) << tmux.capture();
  tmux.send_text("x.dat");
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("データファイルがすでに存在します。", 21)) << tmux.capture();
  tmux.send_text("ペ");
  tmux.send_text("n");
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.row(19).find("ファイル名") == std::string::npos; }))
      << tmux.capture();
  EXPECT_EQ(tmux.read_file("x.dat"), kept) << "the data file was overwritten";
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
  EXPECT_EQ(tmux.exit_status(), 0);
}

// In the line editor CTRL+J, in any of its forms, is refused with a beep;
// ENTER and the keypad's ENTER, in either keypad mode, accept the path.
TEST(TermInputPty, CtrlJIsNotReturn) {
  const struct {
    const char* name;
    std::string key;
    bool accepts;
  } table[] = {
      {"CTRL+J", "\n", false},
      {"CTRL+J, xterm's form", "\x1b[27;5;106~", false},
      {"CTRL+J, kitty's form", "\x1b[106;5u", false},
      {"ENTER", "\r", true},
      {"keypad ENTER, application mode", "\x1bOM", true},
      {"keypad ENTER, kitty", "\x1b[57414u", true},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    TestTempDir dir;
    KanatunePty k({.directory = dir.path()});
    ASSERT_TRUE(k.started()) << k.term.output();
    ASSERT_NE(open_data_read_prompt(k), std::string::npos) << k.term.output();
    ASSERT_NE(k.send_and_wait("a", "A"), std::string::npos);
    const size_t from = k.term.output().size();
    k.term.send(t.key);
    if (t.accepts) {
      EXPECT_NE(k.term.wait_for(kNoDataFile, from), std::string::npos) << k.term.output().substr(from);
    } else {
      EXPECT_NE(k.term.wait_for("\a", from), std::string::npos);
      // Still editing: the next letter joins the text.
      EXPECT_NE(k.send_and_wait("b", "B"), std::string::npos);
      EXPECT_EQ(k.term.output().find(kNoDataFile, from), std::string::npos);
      k.term.send("\x1b");
    }
    k.term.send("\x1b");
    EXPECT_TRUE(exited_with(k.term.wait_for_exit(), 0));
  }
}

// Whatever the standard handles are, the keyboard is the terminal's, read
// raw: CTRL+C, CTRL+Z, CTRL+\ neither end nor stop the program, CTRL+S and
// CTRL+Q do not hold the output, and CTRL+S moves up like H.
TEST(TermInputPty, ControlKeysReachTheProgramWhateverTheHandles) {
  const struct {
    const char* name;
    bool stdin_redirected;
    bool stdout_redirected;
  } table[] = {
      {"handles on the terminal", false, false},
      {"standard input redirected", true, false},
      {"standard output redirected", false, true},
      {"both redirected", true, true},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    TestTempDir dir;
    KanatuneStart start;
    if (t.stdin_redirected) start.stdin_path = "/dev/null";
    if (t.stdout_redirected) start.stdout_path = dir / "out";
    KanatunePty k(start);
    ASSERT_TRUE(k.started()) << k.term.output();
    const termios now = k.term.settings();
    EXPECT_FALSE(now.c_lflag & ISIG);
    EXPECT_FALSE(now.c_lflag & ICANON);
    EXPECT_FALSE(now.c_lflag & ECHO);
    EXPECT_FALSE(now.c_iflag & IXON);
    EXPECT_FALSE(now.c_iflag & ICRNL);
    // CTRL+S: up from the first entry to the exit entry, which RET runs.
    k.term.send("\x03\x1a\x1c\x11\x13\r");
    const int status = k.term.wait_for_exit();
    EXPECT_TRUE(exited_with(status, 0)) << status;
    EXPECT_NE(k.term.output().find(kFarewell), std::string::npos);
  }
}

// A window smaller than 80 x 25 shows only its notice: every key but
// CTRL+C is answered with a beep and dropped, none waits for the screen to
// come back.
TEST(TermInputTmux, KeysWhileTooSmallAreDropped) {
  SKIP_WITHOUT_TMUX();
  TmuxSession tmux("exec \"$KANATUNE\"", 60, 20, environment());
  ASSERT_TRUE(tmux.wait_for_text("The window is too small")) << tmux.capture();
  EXPECT_EQ(tmux.format("#{window_bell_flag}"), "0");
  tmux.send_keys({"Escape", "Enter", "q"});
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.format("#{window_bell_flag}") == "1"; }));
  tmux.resize(80, 25);
  ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0)) << tmux.capture();
  ASSERT_TRUE(tmux.wait_for_text("ESC", 23)) << tmux.capture();
  // The program is there and at its first entry: Down selects the second.
  tmux.send_keys({"Down"});
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.row(5, true).find("\x1b[7m") != std::string::npos; }))
      << tmux.capture(true);
  EXPECT_EQ(tmux.exit_status(), -1);
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
  EXPECT_EQ(tmux.exit_status(), 0);
}

// A window one row short, the most common default: CTRL+C leaves at once
// with nothing unsaved; with changes it asks on the notice's line, where Y
// leaves and anything else stays; ESC is dropped. The notice is in the
// messages' language.
TEST(TermInputTmux, CtrlCLeavesAWindowOneRowShort) {
  SKIP_WITHOUT_TMUX();
  const std::string japanese = std::string("LOCPATH=") + KANATUNE_TEST_LOCPATH +
                               " LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 TERM=xterm-256color KANATUNE=" +
                               TmuxSession::quote(KANATUNE_BINARY);
  const struct {
    const char* name;
    bool japanese;
    bool unsaved;
  } cases[] = {
      {"nothing unsaved", false, false},
      {"unsaved changes", false, true},
      {"unsaved changes, Japanese", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxSession tmux("exec \"$KANATUNE\"", 80, 25, c.japanese ? japanese : environment());
    ASSERT_TRUE(tmux.wait_for_text("KANATUNE Version 01.01", 0)) << tmux.capture();
    ASSERT_TRUE(tmux.wait_for_text("ESC", 23)) << tmux.capture();
    if (c.unsaved) {
      // The environment settings: the first setting changed, E keeps it.
      tmux.send_keys({"Enter"});
      ASSERT_TRUE(tmux.wait_for_text("D=標準", 23)) << tmux.capture();
      tmux.send_keys({"Right", "e"});
      ASSERT_TRUE(tmux.wait_for_text("RET=実行", 23)) << tmux.capture();
    }
    tmux.resize(80, 24);
    const char* notice = c.japanese ? "画面が小さすぎます(いま80桁×24行)。" : "The window is too small (now 80 x 24).";
    const char* leaves = c.japanese ? "CTRL+Cで終了します。" : "CTRL+C leaves.";
    ASSERT_TRUE(tmux.wait_for_text(notice, 0)) << tmux.capture();
    ASSERT_TRUE(tmux.wait_for_text(leaves, 1)) << tmux.capture();
    tmux.send_keys({"Escape", "q"});
    ASSERT_TRUE(tmux.wait_until([&] { return tmux.format("#{window_bell_flag}") == "1"; }));
    EXPECT_EQ(tmux.exit_status(), -1);
    tmux.send_keys({"C-c"});
    if (c.unsaved) {
      const char* question = c.japanese ? "変更が保存されていません。" : "Changes are not saved. Leave anyway?";
      ASSERT_TRUE(tmux.wait_for_text(question, 1)) << tmux.capture();
      tmux.send_keys({"n"});
      ASSERT_TRUE(tmux.wait_for_text(leaves, 1)) << tmux.capture();
      EXPECT_EQ(tmux.exit_status(), -1);
      tmux.send_keys({"C-c"});
      ASSERT_TRUE(tmux.wait_for_text(question, 1)) << tmux.capture();
      tmux.send_keys({"y"});
    }
    ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
    EXPECT_EQ(tmux.exit_status(), 0);
  }
}

// A character Shift-JIS lacks, typed into the path: a beep, nothing stored.
TEST(TermInputPty, CharacterShiftJisLacksBeeps) {
  for (const char* typed : {"€", "😀", "é"}) {
    SCOPED_TRACE(typed);
    KanatunePty k;
    ASSERT_TRUE(k.started()) << k.term.output();
    ASSERT_NE(open_data_read_prompt(k), std::string::npos) << k.term.output();
    const size_t from = k.term.output().size();
    k.term.send(typed);
    EXPECT_NE(k.term.wait_for("\a", from), std::string::npos);
    // Nothing stored: RET gives the empty path, no character in between.
    EXPECT_NE(k.send_and_wait("z", "Z"), std::string::npos);
    k.term.send("\x1b\x1b");
    EXPECT_TRUE(exited_with(k.term.wait_for_exit(), 0));
  }
}

// An arrow key whose bytes arrive apart is the arrow key, not ESC: in a
// terminal of the kitty keyboard protocol whatever the gap (ESC has its own
// sequence there), elsewhere when ESC [ has come and the rest follows
// within the sequence's wait. Which wait follows which bytes is the
// parser's (TermKeys.WaitsOnlyWhileASequenceMayGoOn); here the program must
// join the halves. A loaded machine may hold this process back between
// them: the program sees the rest at most as late as the clock here says,
// so only a try that took longer than the wait is given up and tried again.
TEST(TermInputPty, SplitArrowKeyIsNoEsc) {
  const struct {
    const char* name;
    bool kitty;
    std::string first, rest;
    int gap_ms;
  } table[] = {
      {"kitty, ESC then [A", true, "\x1b", "[A", 200},
      {"kitty, ESC [ then A", true, "\x1b[", "A", 200},
      {"xterm, ESC [ then A", false, "\x1b[", "A", 15},
      {"xterm, ESC [ 1 ; then 5A", false, "\x1b[1;", "5A", 15},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    bool tried = false;
    for (int attempt = 0; attempt < 5 && !tried; ++attempt) {
      KanatunePty k({.kitty = t.kitty});
      ASSERT_TRUE(k.started()) << k.term.output();
      if (t.kitty) {
        EXPECT_NE(k.term.output().find("\x1b[>1u"), std::string::npos) << "disambiguate on";
      } else {
        EXPECT_EQ(k.term.output().find("\x1b[>1u"), std::string::npos);
      }
      const long sent = now_ms();
      k.term.send(t.first);
      usleep(t.gap_ms * 1000);
      k.term.send(t.rest);
      tried = t.kitty || now_ms() - sent < kSequenceDelayMs;
      // Up from the first entry selects the exit entry; RET runs it. Read as
      // ESC, the program would have ended without the RET.
      k.term.read_for(100);
      if (tried) {
        EXPECT_TRUE(k.term.running()) << "read as ESC";
      }
      k.term.send("\r");
      const int status = k.term.wait_for_exit();
      if (!tried) continue;
      EXPECT_TRUE(exited_with(status, 0));
      const std::string& out = k.term.output();
      if (t.kitty) {
        // Off again at the end, after the farewell.
        EXPECT_GT(out.rfind("\x1b[<u"), out.find(kFarewell));
      }
    }
    EXPECT_TRUE(tried) << "held back past the sequence's wait in every try";
  }
}

// The kitty protocol is off again whenever the terminal is given back: on
// a signal that ends the program and on a stop.
TEST(TermInputPty, KittyProtocolOffOnEverySignal) {
  for (int sig : {SIGTERM, SIGHUP, SIGTSTP}) {
    SCOPED_TRACE(sig);
    KanatunePty k({.kitty = true});
    ASSERT_TRUE(k.started()) << k.term.output();
    const size_t from = k.term.output().size();
    ASSERT_EQ(kill(k.term.pid(), sig), 0);
    EXPECT_NE(k.term.wait_for("\x1b[<u", from), std::string::npos);
    if (sig == SIGTSTP) {
      // Not stopped here (no job control): taken again, on again.
      EXPECT_NE(k.term.wait_for("\x1b[>1u", from), std::string::npos);
      k.term.send(k.esc());
      EXPECT_TRUE(exited_with(k.term.wait_for_exit(), 0));
    } else {
      EXPECT_TRUE(WIFSIGNALED(k.term.wait_for_exit()));
    }
  }
}

// The ESC key ends the program at once in either terminal: a sequence of
// its own in a kitty terminal, the lone byte elsewhere.
TEST(TermInputPty, EscKeyInEitherTerminal) {
  for (bool kitty : {true, false}) {
    SCOPED_TRACE(kitty);
    KanatunePty k({.kitty = kitty});
    ASSERT_TRUE(k.started()) << k.term.output();
    k.term.send(k.esc());
    EXPECT_TRUE(exited_with(k.term.wait_for_exit(), 0));
    EXPECT_NE(k.term.output().find(kFarewell), std::string::npos);
  }
}

// Console input redirected from a UTF-8 file of LF lines: each line is a
// path typed at a prompt, its Japanese converted to Shift-JIS.
TEST(TermInputTmux, RedirectedUtf8LinesNameJapanesePaths) {
  SKIP_WITHOUT_TMUX();
  TmuxSession tmux("while [ ! -e go ]; do sleep 0.02; done; exec \"$KANATUNE\" < input", 80, 25,
                   environment());
  std::filesystem::create_directories(tmux.dir() + "/日本語");
  tmux.write_file("日本語/NECAIK1.DRV", synthetic_driver(0));
  tmux.write_file("input", "日本語/NECAIK1.DRV\n日本語/無い.dat\n");
  tmux.write_file("go", "");
  ASSERT_TRUE(tmux.wait_for_text("ESC", 23)) << tmux.capture();
  // "システムデータ読み出し": the first line.
  tmux.send_keys({"Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.wait_for_text("システムファイル(DOS3.3C)のカスタマイズデータを読み込みました。", 21))
      << tmux.capture();
  // "データファイル読み出し": the second line, then the file's end.
  tmux.send_keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.wait_for_text(kNoDataFile, 21)) << tmux.capture();
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("ファイル名 = 日本語/無い.DAT", 19)) << tmux.capture();
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.row(19).find("ファイル名") == std::string::npos; }))
      << tmux.capture();
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
  EXPECT_EQ(tmux.exit_status(), 0);
}

// Each kind of line end ends the line.
TEST(TermInputPty, RedirectedLinesEndEachWay) {
  const struct {
    const char* name;
    std::string input;
  } table[] = {
      {"LF", "nofile\n"},
      {"CR", "nofile\r"},
      {"CR LF", "nofile\r\n"},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.name);
    TestTempDir dir;
    write_file(dir / "input", t.input);
    KanatunePty k({.stdin_path = dir / "input", .directory = dir.path()});
    ASSERT_TRUE(k.started()) << k.term.output();
    std::string keys;
    for (int i = 0; i < 5; ++i) keys += kDown;
    ASSERT_NE(k.send_and_wait(keys + "\r", kNoDataFile), std::string::npos) << k.term.output();
    // The next command: the keyboard, with the path kept.
    ASSERT_NE(k.send_and_wait("\r", "ファイル名 = NOFILE"), std::string::npos);
    k.term.send("\x1b\x1b");
    EXPECT_TRUE(exited_with(k.term.wait_for_exit(), 0));
  }
}

}  // namespace
