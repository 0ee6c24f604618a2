#include "screen/console.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/program_state.h"
#include "testing/scripted_machine.h"
#include "screen/text_screen.h"

namespace {

struct LineCase {
  bool twenty_lines;
  bool function_row;
  int16_t lines_at_start;
  const char* sent_at_start;  // by set_lines(25)
  const char* sent_at_exit;   // by set_lines(lines_at_start)
};

TEST(SetLines, EachStartingStateAndBack) {
  const LineCase cases[] = {
      {false, true, 24, "\033[>1h", "\033[>1l"},
      {true, true, 19, "\033[>3l\033[>1h", "\033[>3h\033[>1l"},
      {false, false, 25, "", ""},
      {true, false, 20, "\033[>3l", "\033[>3h"},
  };
  for (const LineCase& c : cases) {
    ScriptedMachine m;
    m.console_state.twenty_lines = c.twenty_lines;
    m.console_state.function_row = c.function_row;
    const int16_t saved = line_count();
    EXPECT_EQ(saved, c.lines_at_start);
    set_lines(25);
    EXPECT_EQ(m.output, c.sent_at_start);
    EXPECT_EQ(line_count(), 25);
    m.output.clear();
    set_lines(saved);
    EXPECT_EQ(m.output, c.sent_at_exit);
    EXPECT_EQ(m.console_state.twenty_lines, c.twenty_lines);
    EXPECT_EQ(m.console_state.function_row, c.function_row);
  }
}

TEST(RawMode, SwitchesOnlyDevicesAndLeavesBothCooked) {
  ScriptedMachine m;
  m.handle_info[0] = 0x0002;  // standard input redirected from a file
  m.handle_info[1] = 0x80D3;  // standard output the console
  set_raw_mode(true);
  EXPECT_EQ(m.handle_info[0], 0x0002) << "a file handle is left alone";
  EXPECT_EQ(m.handle_info[1], 0x80F3);
  set_raw_mode(false);
  EXPECT_EQ(m.handle_info[0], 0x0002);
  EXPECT_EQ(m.handle_info[1], 0x80D3);

  m.handle_info[0] = 0x80F3;  // already raw at start
  set_raw_mode(true);
  set_raw_mode(false);
  EXPECT_EQ(m.handle_info[0], 0x80D3) << "cooked at exit, whatever it was at start";
}

TEST(ConsoleCursor, SequencesAndBell) {
  ScriptedMachine m;
  reset_program_state();
  locate(22, 0);
  sync_cursor();
  EXPECT_EQ(m.output, std::string("\x1B\x3D\x36\x20"));
  EXPECT_EQ(m.console_state.cursor_row, 22);
  m.output.clear();
  set_cursor_visible(false);
  set_cursor_visible(true);
  beep();
  EXPECT_EQ(m.output, "\033[>5h\033[>5l\a");
  EXPECT_TRUE(m.console_state.cursor_visible);
}

}  // namespace
