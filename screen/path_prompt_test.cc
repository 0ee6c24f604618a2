#include "screen/path_prompt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine/cell_text.h"
#include "testing/program_state.h"
#include "testing/scripted_machine.h"
#include "testing/short_heap.h"
#include "testing/screen_text.h"
#include "machine/vram.h"
#include "screen/text_screen.h"
#include "text/sjis.h"

namespace {

// Lets a test look at the screen each time the editor waits for a byte.
class WatchingMachine : public ScriptedMachine {
 public:
  std::function<void()> on_console_wait;
  uint8_t read_console_byte() override {
    if (on_console_wait) on_console_wait();
    return ScriptedMachine::read_console_byte();
  }
};

constexpr int kFieldRow = 19;
constexpr int kFieldCol = 17;

class LineEditor : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }

  // Edits buf at the field of the prompt box with the console input given.
  char* edit(const std::string& input, int max_length = PATH_MAX_TEXT) {
    m.console(input);
    locate(kFieldRow, kFieldCol);
    char* result = edit_line(buf, max_length);
    EXPECT_TRUE(m.script_empty()) << "every byte of the input was read";
    return result;
  }
  void start_with(const char* text) { std::strcpy(buf, text); }
  static std::string field() { return trimmed(screen_row(kFieldRow, kFieldCol, 63)); }

  WatchingMachine m;
  char buf[PATH_MAX_TEXT + 1] = {};
};

TEST_F(LineEditor, StoresAndShowsWhatIsTyped) {
  struct Case {
    std::string input;
    std::string stored;  // Shift-JIS
  } cases[] = {
      {"pc98/necaik1.drv\r", "PC98/NECAIK1.DRV"},
      {"a-z_0~9.@[]{}\r", "A-Z_0~9.@[]{}"},
      // Double-byte characters as typed, a trail byte in a..z included;
      // half-width katakana as they are.
      {"\x83\x61x\x95\x5c\xb1\r", "\x83\x61X\x95\x5c\xb1"},
      {"\r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    SetUp();
    buf[0] = '\0';
    m.output.clear();
    EXPECT_EQ(edit(c.input), buf);
    EXPECT_EQ(std::string(buf), c.stored);
    EXPECT_EQ(field(), to_utf8(c.stored));
    EXPECT_EQ(m.bells(), 0);
  }
}

TEST_F(LineEditor, LengthLimitRefusesWholeCharacters) {
  const std::string base55(55, 'N');
  struct Case {
    const char* what;
    std::string start;
    std::string input;
    std::string stored;
    int bells;
  } cases[] = {
      {"double-byte at 55, its trail in a..z dropped too", base55, "\x83\x61\r", base55, 1},
      {"double-byte at 54 still fits", base55.substr(1), "\x83\x61\r", base55.substr(1) + "\x83\x61", 0},
      {"single byte at 55, then every byte refused", base55, "x\x82\xA0yZ\x83\x61\r", base55 + "X", 4},
      {"refused at 56 from the start", base55 + "Q", "\x88\x9F" "a\r", base55 + "Q", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    m.output.clear();
    start_with(c.start.c_str());
    EXPECT_EQ(edit(c.input), buf);
    EXPECT_EQ(std::string(buf), c.stored);
    EXPECT_EQ(m.bells(), c.bells);
    EXPECT_EQ(field(), to_utf8(c.stored));
  }
}

TEST_F(LineEditor, BackSpaceRemovesWholeCharacters) {
  // 0x9F as a trail byte lies in the lead-byte range: only a walk from the
  // start tells that "亜B" ends in a single byte.
  struct Case {
    std::string start;
    int back_spaces;
    std::string left;
  } cases[] = {
      {"A\x82\xA0", 1, "A"},
      {"\x88\x9F" "B", 1, "\x88\x9F"},
      {"\x88\x9F\x88\x9F", 1, "\x88\x9F"},
      {"X\x95\x5c\x83\x5c", 2, "X"},
      {"\xb1\xb2", 1, "\xb1"},
      {"AB", 3, ""},  // BS on an empty text does nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.start));
    SetUp();
    m.output.clear();
    start_with(c.start.c_str());
    int cursor_col = -1;
    m.on_console_wait = [&] { cursor_col = get_col(); };
    EXPECT_EQ(edit(std::string(c.back_spaces, '\b') + "\r"), buf);
    EXPECT_EQ(std::string(buf), c.left);
    EXPECT_EQ(cursor_col, kFieldCol + static_cast<int>(c.left.size()));
    EXPECT_EQ(trimmed(screen_row(kFieldRow, kFieldCol, 10)), to_utf8(c.left))
        << "the removed columns are blank";
    EXPECT_EQ(m.bells(), 0);
  }
}

TEST_F(LineEditor, EraseAllBlanksTwoColumnsPerDoubleByteCharacter) {
  start_with("\x82\xA0\x82\xA2Z");  // "あいZ"
  EXPECT_EQ(edit("\x15\x15" "ok\r"), buf);
  EXPECT_STREQ(buf, "OK");
  EXPECT_EQ(screen_row(kFieldRow, kFieldCol, 6), "OK    ");
  EXPECT_EQ(m.bells(), 0) << "CTRL+U on an empty text does nothing";
}

TEST_F(LineEditor, EscapeRestoresBufferAndScreen) {
  start_with("OLD\x95\x5c");
  EXPECT_EQ(edit("\b\b\x15new-and-much-longer\x82\xA0\x1B"), nullptr);
  EXPECT_STREQ(buf, "OLD\x95\x5c");
  EXPECT_EQ(field(), to_utf8("OLD\x95\x5c")) << "nothing of the longer text stays";
  EXPECT_EQ(get_col(), kFieldCol + 5);
}

TEST_F(LineEditor, EscapeWithoutHeapStillRestoresTheText) {
  start_with("OLD");
  const NoMemoryForUndoCopy short_heap;
  EXPECT_EQ(edit("\x15new\x1B"), nullptr);
  EXPECT_STREQ(buf, "OLD");
  EXPECT_EQ(field(), "OLD");

  EXPECT_EQ(edit("\bx\r"), buf) << "editing goes on as usual";
  EXPECT_STREQ(buf, "OLX");
}

TEST_F(LineEditor, WithNeitherCopyTheTextIsKeptWhole) {
  // A text longer than any path: no room for it but the heap.
  char long_text[101];
  std::memset(long_text, 'L', 100);
  long_text[100] = '\0';
  const NoMemoryForUndoCopy short_heap;
  m.console("\x15\bx\x82\xA0\x1B");
  locate(2, 0);
  EXPECT_EQ(edit_line(long_text, 100), nullptr);
  EXPECT_EQ(std::string(long_text), std::string(100, 'L'));
  EXPECT_EQ(m.bells(), 4) << "each edit refused with one beep";
}

TEST_F(LineEditor, RefusedControlBytesBeepOnce) {
  const char refused[] = {'\t', 0x03, 0x7F, 0x01, 0x0A, 0x1F, 0x00, 0x1A};
  for (char c : refused) {
    SCOPED_TRACE(static_cast<int>(c));
    SetUp();
    m.output.clear();
    start_with("AB");
    EXPECT_EQ(edit(std::string("x") + c + "\r"), buf);
    EXPECT_STREQ(buf, "ABX");
    EXPECT_EQ(m.bells(), 1);
    EXPECT_EQ(field(), "ABX");
  }
}

TEST_F(LineEditor, NulTrailByteIsRefusedWithItsLead) {
  start_with("A");
  EXPECT_EQ(edit(std::string("\x82\0b\r", 4)), buf);
  EXPECT_STREQ(buf, "AB");
  EXPECT_EQ(m.bells(), 1);
}

TEST_F(LineEditor, InsertionPointIsGreenReverseWhileWaiting) {
  start_with("AB");
  // The cells keep whatever attribute they had: the box's colour here.
  for (int col = kFieldCol; col < kFieldCol + 6; ++col) vram_set_attr(kFieldRow * 80 + col, ATTR_LIGHT_BLUE);
  struct Seen {
    int col;
    uint8_t attr;
    uint8_t next_attr;
    int cursor_row, cursor_col;
    bool cursor_visible;
  };
  std::vector<Seen> seen;
  m.on_console_wait = [&] {
    seen.push_back({get_col(), screen_attr(kFieldRow, get_col()), screen_attr(kFieldRow, get_col() + 1),
                    m.console_state.cursor_row, m.console_state.cursor_col, m.console_state.cursor_visible});
  };
  EXPECT_EQ(edit("c\r"), buf);
  ASSERT_EQ(seen.size(), 2u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].col, kFieldCol + 2 + static_cast<int>(i));
    EXPECT_EQ(seen[i].attr, ATTR_EDIT_CURSOR);
    EXPECT_EQ(seen[i].next_attr, ATTR_LIGHT_BLUE);
    EXPECT_EQ(seen[i].cursor_row, kFieldRow);
    EXPECT_EQ(seen[i].cursor_col, seen[i].col);
    EXPECT_TRUE(seen[i].cursor_visible);
  }
  EXPECT_EQ(screen_attr(kFieldRow, kFieldCol), ATTR_WHITE) << "the text is written in 225";
  EXPECT_EQ(screen_attr(kFieldRow, kFieldCol + 2), ATTR_WHITE) << "the typed C";
  EXPECT_EQ(screen_attr(kFieldRow, kFieldCol + 3), ATTR_LIGHT_BLUE) << "its own attribute again";
  EXPECT_FALSE(m.console_state.cursor_visible);
}

TEST_F(LineEditor, CursorShownThenHidden) {
  start_with("Z");
  EXPECT_EQ(edit("\r"), buf);
  // Shown, moved to row 19 column 18, hidden.
  EXPECT_EQ(m.output, "\033[>5l\033=\x33\x32\033[>5h");
}

class PathPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    clear_screen();
  }

  // Runs the prompt with the input; the screen as it was at the first wait.
  struct Run {
    char* result;
    std::vector<std::string> rows;  // 0..23
    int cursor_col;
    uint8_t message_attr, guide_attr;
  };
  Run prompt(char* path, const char* label, const std::string& input) {
    Run run{nullptr, {}, -1, 0, 0};
    m.on_console_wait = [&] {
      if (!run.rows.empty()) return;
      for (int row = 0; row < 24; ++row) run.rows.push_back(screen_row(row));
      run.cursor_col = get_col();
      run.message_attr = screen_attr(MESSAGE_ROW, 0);
      run.guide_attr = screen_attr(GUIDE_ROW, 0);
    };
    m.console(input);
    run.result = prompt_path(path, label);
    m.on_console_wait = nullptr;
    return run;
  }

  WatchingMachine m;
};

std::string repeated(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Row 19 of the box holding the ASCII text in its field.
std::string field_row(const std::string& text) {
  return "  │ファイル名 = " + text + std::string(57 - text.size(), ' ') + "│    ";
}

TEST_F(PathPrompt, BoxLabelAndGuide) {
  const Run run = prompt(system_file_path, "システムファイル(NECAIK1.DRV)"_sj, "\r");
  ASSERT_EQ(run.rows.size(), 24u);
  EXPECT_EQ(trimmed(run.rows[21]), "システムファイル(NECAIK1.DRV)のパス名を入力してください。");
  EXPECT_EQ(trimmed(run.rows[23]), "BS=後退  CTRL+U=全削除  ESC=取消  RET=終了");
  EXPECT_EQ(run.rows[18], "  ┌" + repeated("─", 35) + "┐    ");
  EXPECT_EQ(run.rows[19], field_row(""));
  EXPECT_EQ(run.rows[20], "  └" + repeated("─", 35) + "┘    ");
  EXPECT_EQ(run.cursor_col, kFieldCol);

  for (int row = 18; row <= 20; ++row) {
    EXPECT_EQ(screen_attr(row, 1), ATTR_WHITE);
    EXPECT_EQ(screen_attr(row, 2), ATTR_LIGHT_BLUE);
    EXPECT_EQ(screen_attr(row, 75), ATTR_LIGHT_BLUE);
    EXPECT_EQ(screen_attr(row, 76), ATTR_WHITE);
  }
  EXPECT_EQ(screen_attr(19, 4), ATTR_WHITE);
  EXPECT_EQ(screen_attr(19, 16), ATTR_WHITE);
  EXPECT_EQ(screen_attr(19, 18), ATTR_LIGHT_BLUE) << "the blanks inside the frame";
  EXPECT_EQ(run.message_attr, ATTR_WHITE);
  EXPECT_EQ(run.guide_attr, ATTR_GREEN);

  EXPECT_EQ(trimmed(screen_row(21)), "") << "message row cleared on return";
  EXPECT_EQ(trimmed(screen_row(23)), "") << "guide row cleared on return";
  EXPECT_EQ(screen_row(18), run.rows[18]) << "the box stays";
}

// The screen text above shows every horizontal line character alike and
// every vertical one alike; the codes tell the frame from the separator.
TEST_F(PathPrompt, FrameIsDrawnWithTheFrameCharacters) {
  prompt(data_file_path, "データファイル"_sj, "\r");
  struct Edge {
    int row;
    uint16_t left, fill, right;  // fill 0: blanks
  } edges[] = {
      {18, 0x86B1, 0x86A3, 0x86B5},
      {19, 0x86A5, 0, 0x86A5},
      {20, 0x86B9, 0x86A3, 0x86BD},
  };
  const auto code_at = [](int row, int col) { return word_to_sjis(vram_text(row * 80 + col)); };
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.row);
    EXPECT_EQ(code_at(e.row, 2), e.left);
    EXPECT_EQ(code_at(e.row, 74), e.right);
    if (e.fill) {
      for (int col = 4; col < 74; col += 2) ASSERT_EQ(code_at(e.row, col), e.fill) << col;
    }
  }
}

TEST_F(PathPrompt, LongestPathStaysInsideTheFrame) {
  std::string input(PATH_MAX_TEXT, 'p');
  int last_cursor = -1;
  uint8_t cursor_attr = 0;
  m.on_console_wait = [&] {
    last_cursor = get_col();
    cursor_attr = screen_attr(19, get_col());
  };
  m.console(input + "\r");
  EXPECT_EQ(prompt_path(data_file_path, "データファイル"_sj), data_file_path);
  EXPECT_EQ(last_cursor, 73);
  EXPECT_EQ(cursor_attr, ATTR_EDIT_CURSOR);
  EXPECT_EQ(screen_row(19, 17, 56), std::string(56, 'P'));
  EXPECT_EQ(screen_row(19, 73, 3), " │");
}

TEST_F(PathPrompt, EachKindKeepsItsOwnPath) {
  const char* sys = "システムファイル(NECAIK1.DRV)"_sj;
  const char* data = "データファイル"_sj;
  EXPECT_EQ(prompt(system_file_path, sys, "a:\\drv\\necaik1.drv\r").result, system_file_path);
  EXPECT_STREQ(system_file_path, "A:\\DRV\\NECAIK1.DRV");
  EXPECT_STREQ(data_file_path, "");

  Run run = prompt(data_file_path, data, "my.dat\r");
  EXPECT_EQ(run.rows[19], field_row("")) << "the first data prompt is empty";
  EXPECT_EQ(run.cursor_col, kFieldCol);
  EXPECT_STREQ(data_file_path, "MY.DAT");

  run = prompt(system_file_path, sys, "\r");
  EXPECT_EQ(run.rows[19], field_row("A:\\DRV\\NECAIK1.DRV"));
  EXPECT_EQ(run.cursor_col, kFieldCol + 18) << "offered ready for editing at its end";
  EXPECT_STREQ(system_file_path, "A:\\DRV\\NECAIK1.DRV");

  run = prompt(data_file_path, data, "\x15x\x1B");
  EXPECT_EQ(run.result, nullptr);
  EXPECT_STREQ(data_file_path, "MY.DAT");
  EXPECT_STREQ(system_file_path, "A:\\DRV\\NECAIK1.DRV");
  EXPECT_EQ(trimmed(screen_row(21)), "");
  EXPECT_EQ(trimmed(screen_row(23)), "");
}

TEST_F(PathPrompt, ClearBoxBlanksItsRowsOnly) {
  show_message("keep"_sj);
  locate(17, 0);
  set_attr(ATTR_YELLOW);
  put_string("above");
  prompt(system_file_path, "データファイル"_sj, "x\r");
  show_message("keep"_sj);
  clear_prompt_box();
  for (int row = 18; row <= 20; ++row) {
    EXPECT_EQ(screen_row(row), std::string(80, ' '));
    for (int col = 0; col < 80; ++col) ASSERT_EQ(screen_attr(row, col), ATTR_WHITE) << row << "," << col;
  }
  EXPECT_EQ(get_row(), 20);
  EXPECT_EQ(get_col(), 0);
  EXPECT_EQ(trimmed(screen_row(17)), "above");
  EXPECT_EQ(trimmed(screen_row(21)), "keep");
}

}  // namespace
