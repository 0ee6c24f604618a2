/*
 * Replays the presenter's output on a small model of a terminal and compares the model's cells,
 * cursor and wrap count with what the frame should look like. A test fills a frame, turns it into
 * escape sequences and text, and feeds these to the model. The presenter remembers what it drew
 * and later writes just the differences, so a presenter and its model have to advance together.
 * Where an output is dropped on purpose, the test goes on with an invalidation, a notice or a
 * check of the next output alone. Several tests run with narrow and wide ambiguous characters,
 * some also with presenter and terminal disagreeing about them.
 */
#include "host/term_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/cell_text.h"
#include "text/sjis_codec.h"

namespace {

// The top three bits give the colour, here 7, and bit 0 makes the cell visible. 0xE0 has the same
// colour but is expected to show as a blank.
constexpr uint8_t kWhite = 0xE1;

// The cell word of the left half of a double-byte Shift-JIS code.
uint16_t left_word(uint16_t sjis) {
  // The lookup tries up to 94 x 94 codes, so answers are kept between calls. A failed search is
  // not kept and runs again.
  static std::map<uint16_t, uint16_t> known;
  if (auto it = known.find(sjis); it != known.end()) return it->second;
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      // The second JIS byte goes high, the first goes low less 0x20. あ is JIS 0x2422, so j1 = 0x24
      // and j2 = 0x22 give 0x2204. As j2 ends at 0x7E, bit 15 stays clear and can mark the right
      // half.
      const uint16_t word = static_cast<uint16_t>((j2 << 8) | (j1 - 0x20));
      if (word_to_sjis(word) == sjis) return known[sjis] = word;
    }
  }
  // This marks the test as failed without stopping it, so the caller still gets a word to store.
  ADD_FAILURE() << "no cell word for " << std::hex << sjis;
  return 0;
}

// Builds the frame a test presents. The helpers write cells directly and check no bounds, so the
// caller keeps row and column on the screen.
struct Screen {
  TermFrame frame;
  // Start from visible white blanks, so cells a test does not touch have a known text and
  // attribute.
  Screen() {
    for (int i = 0; i < kScreenCells; ++i) {
      frame.text[i] = ' ';
      frame.attr[i] = kWhite;
    }
  }
  void put(int row, int col, char c, uint8_t attr = kWhite) {
    // The cast matters where char is signed: 0xB1 would otherwise be extended to 0xFFB1 in the
    // cell word instead of staying a single-byte code.
    frame.text[row * kScreenColumns + col] = static_cast<uint8_t>(c);
    frame.attr[row * kScreenColumns + col] = attr;
  }
  // Sets one cell and leaves its neighbour alone, which lets tests build half characters that
  // put_double cannot make.
  void put_word(int row, int col, uint16_t word, uint8_t attr = kWhite) {
    frame.text[row * kScreenColumns + col] = word;
    frame.attr[row * kScreenColumns + col] = attr;
  }
  // A double-byte character as the program writes it: both halves.
  void put_double(int row, int col, uint16_t sjis, uint8_t attr = kWhite) {
    // The column must be 78 or less: from column 79 the right half would land in the first cell of
    // the next row.
    const uint16_t word = left_word(sjis);
    put_word(row, col, word, attr);
    // The right half is the same word with bit 15 set, so 0x2204 is followed by 0xA204.
    put_word(row, col + 1, static_cast<uint16_t>(word | 0x8000), attr);
  }
  // One cell per byte, so the string must hold single-byte characters.
  void text(int row, int col, const std::string& ascii, uint8_t attr = kWhite) {
    for (size_t i = 0; i < ascii.size(); ++i) put(row, col + static_cast<int>(i), ascii[i], attr);
  }
};

// A terminal as xterm behaves, enough to replay what the presenter writes:
// cursor moves, SGR, clearing, UTF-8 text with a chosen width for East Asian
// Ambiguous characters, wide characters erased when half overwritten.
struct ModelTerminal {
  explicit ModelTerminal(bool ambiguous_wide) : ambiguous_wide(ambiguous_wide) {}

  // A wide glyph takes two cells: the left one holds its bytes, the right one an empty string with
  // continuation set. A blank is a single space and not a continuation.
  struct Cell {
    std::string glyph = " ";
    bool continuation = false;
    std::string sgr;  // the SGR in effect when it was written
  };
  // What the terminal really does. The presenter has its own setting of this name, and some tests
  // make the two differ.
  bool ambiguous_wide;
  Cell grid[kScreenRows][kScreenColumns];
  int row = 0, col = 0;
  // Set after a glyph fills the last column: the cursor stays there, and the wrap happens when
  // another glyph is printed before a cursor move.
  bool wrap_pending = false;
  bool cursor_visible = true;
  std::string sgr = "0";
  // Counts printed blanks too. Tests set it back to 0 to measure a single present.
  int glyphs_written = 0;
  int wraps = 0;  // the presenter must never make the terminal wrap
  int bells = 0;

  // Whatever is neither plainly narrow nor in the presenter's wide table counts as ambiguous:
  // U+2191 takes one or two columns depending on the setting. WideTable checks that table
  // separately, since a mistake in it would be shared by the model.
  int width_of(uint32_t c) const {
    if (c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F)) return 1;
    if (term_is_wide(c)) return 2;
    return ambiguous_wide ? 2 : 1;
  }

  // Blanks a cell together with the other half of a wide glyph it belongs to. The neighbours are
  // handled first, because resetting the cell clears the continuation flag that tells which side
  // the other half is on.
  void erase_at(int r, int c) {
    if (c < 0 || c >= kScreenColumns) return;
    Cell& cell = grid[r][c];
    if (cell.continuation && c > 0) grid[r][c - 1] = Cell{" ", false, grid[r][c - 1].sgr};
    if (!cell.continuation && c + 1 < kScreenColumns && grid[r][c + 1].continuation) {
      grid[r][c + 1] = Cell{" ", false, grid[r][c + 1].sgr};
    }
    cell = Cell{" ", false, cell.sgr};
  }

  void print(uint32_t cp, const std::string& bytes) {
    const int w = width_of(cp);
    // A wide glyph at column 79 needs 79 + 2 = 81 columns and wraps as well. In the bottom row the
    // model goes back to column 0 without scrolling.
    if (wrap_pending || col + w > kScreenColumns) {
      ++wraps;
      wrap_pending = false;
      col = 0;
      if (row < kScreenRows - 1) ++row;
    }
    // Both columns are cleared before the glyph is stored, otherwise half of an older wide glyph
    // could remain beside it.
    for (int i = 0; i < w; ++i) erase_at(row, col + i);
    grid[row][col] = Cell{bytes, false, sgr};
    if (w == 2) grid[row][col + 1] = Cell{"", true, sgr};
    ++glyphs_written;
    col += w;
    // A narrow glyph at column 79 moves col to 80, which becomes 79 with a wrap pending. Filling
    // the last cell is therefore no wrap by itself.
    if (col >= kScreenColumns) {
      col = kScreenColumns - 1;
      wrap_pending = true;
    }
  }

  void csi(const std::string& params, char final) {
    std::vector<int> n;
    // -1 stands for a parameter without digits. "5;80" gives {5, 80}, an empty string gives {-1},
    // and the '?' of a private mode is passed over.
    int v = -1;
    for (char c : params) {
      if (c >= '0' && c <= '9') {
        v = (v < 0 ? 0 : v * 10) + (c - '0');
      } else if (c == ';') {
        n.push_back(v);
        v = -1;
      }
    }
    n.push_back(v);
    // Missing and zero parameters both take the default, so "CSI H" goes to the top left corner.
    auto arg = [&](size_t i, int def) { return i < n.size() && n[i] > 0 ? n[i] : def; };
    switch (final) {
      case 'H':
        // Positions count from 1 in the sequence and from 0 in the model: "5;80" ends at row 4,
        // column 79. Moving the cursor also cancels a pending wrap.
        row = std::min(arg(0, 1), kScreenRows) - 1;
        col = std::min(arg(1, 1), kScreenColumns) - 1;
        wrap_pending = false;
        return;
      case 'G':
        col = std::min(arg(0, 1), kScreenColumns) - 1;
        wrap_pending = false;
        return;
      case 'J':
        // A failed ASSERT leaves this function alone; the test is marked as failed but feed goes
        // on.
        ASSERT_EQ(params, "2");
        for (auto& r : grid) {
          // Cleared cells take the SGR in effect. The cursor stays where it was.
          for (auto& c : r) c = Cell{" ", false, sgr};
        }
        return;
      case 'm':
        // The new parameters replace the old ones instead of adding to them. That is enough
        // because the presenter's sequences start with 0, a full reset, as AttributesToSgr checks.
        sgr = params.empty() ? "0" : params;
        return;
      case 'h':
      case 'l':
        ASSERT_EQ(params, "?25");
        cursor_visible = final == 'h';
        return;
      default:
        ADD_FAILURE() << "unexpected sequence CSI " << params << final;
    }
  }

  // Takes one complete output: a sequence may not be split between two calls, as no parser state
  // is kept. Cursor, SGR and cells do carry over.
  void feed(const std::string& out) {
    for (size_t i = 0; i < out.size();) {
      const auto b = static_cast<unsigned char>(out[i]);
      if (b == 0x1B) {
        ASSERT_LT(i + 1, out.size());
        ASSERT_EQ(out[i + 1], '[');
        // Parameters run up to the first byte from 0x40 to 0x7E, which is the final one and
        // selects the action in csi.
        size_t j = i + 2;
        while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7E)) ++j;
        ASSERT_LT(j, out.size());
        csi(out.substr(i + 2, j - i - 2), out[j]);
        i = j + 1;
        continue;
      }
      if (b == 0x07) {
        ++bells;
        ++i;
        continue;
      }
      // Carriage return and line feed fail here too: the presenter has to place text with cursor
      // sequences.
      ASSERT_GE(b, 0x20) << "control byte " << int(b);
      // The lead byte gives the length, and the mask keeps its payload bits. For ↑, E2 86 91, the
      // length is 3 and the mask 0x0F: 2, then 0x86, then 0x2191.
      int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      uint32_t cp = len == 1 ? b : (b & (0x7F >> len));
      for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(out[i + k]) & 0x3F);
      print(cp, out.substr(i, len));
      i += len;
    }
  }

  // The row as UTF-8, a wide glyph once.
  std::string text(int r) const {
    // Continuation cells add nothing, so the result has fewer characters than columns when wide
    // glyphs are present, and offsets into it are bytes.
    std::string s;
    for (const Cell& c : grid[r]) s += c.glyph;
    return s;
  }
  const Cell& at(int r, int c) const { return grid[r][c]; }
};

// Also updates p to hold what was drawn, so presenting the same screen twice gives different
// output.
std::string present(TermPresenter& p, const Screen& s) {
  std::string out;
  term_present(p, s.frame, out);
  return out;
}

// A new presenter has drawn nothing yet, so its first present writes the full picture.
TermPresenter presenter(bool ambiguous_wide) {
  TermPresenter p;
  p.ambiguous_wide = ambiguous_wide;
  return p;
}

// The second argument counts columns, not bytes: "KANATUNE あ漢!" uses 8 + 1 + 2 + 2 + 1 = 14 and
// gets 66 spaces.
std::string pad(const std::string& s, int columns_used) {
  return s + std::string(kScreenColumns - columns_used, ' ');
}

// 〓-free samples of what the program shows.
constexpr uint16_t kHiraganaA = 0x82A0;   // あ, wide everywhere
constexpr uint16_t kKanji = 0x8ABF;       // 漢
constexpr uint16_t kArrowUp = 0x81AA;     // ↑, ambiguous
constexpr uint16_t kCircle = 0x819B;      // ○, ambiguous
constexpr uint16_t kSection = 0x8198;     // §, ambiguous
constexpr uint16_t kLineH = 0x86A2;
constexpr uint16_t kLineV = 0x86A4;
constexpr uint16_t kCornerTL = 0x86B1;
constexpr uint16_t kCornerTR = 0x86B5;
constexpr uint16_t kCornerBL = 0x86B9;
constexpr uint16_t kCornerBR = 0x86BD;

TEST(TermOutput, FirstPresentDrawsEverything) {
  for (bool wide : {false, true}) {
    Screen s;
    s.text(0, 0, "KANATUNE");
    s.put_double(0, 9, kHiraganaA);
    s.put_double(0, 11, kKanji);
    s.text(0, 13, "!");
    // The last cell of the screen: printing anything after it without moving the cursor would
    // count as a wrap.
    s.text(24, 79, "Z");
    TermPresenter p = presenter(wide);
    ModelTerminal t(wide);
    t.feed(present(p, s));
    EXPECT_EQ(t.text(0), pad("KANATUNE あ漢!", 14)) << wide;
    EXPECT_EQ(t.text(24), pad("", 1) + "Z");
    EXPECT_EQ(t.wraps, 0);
  }
}

TEST(TermOutput, DoubleByteCharactersTakeTwoColumns) {
  // Every combination of how the terminal draws ambiguous characters and
  // what the presenter was told: the character after stays in its column.
  for (uint16_t sjis : {kHiraganaA, kArrowUp, kCircle, kSection, uint16_t{0x8540}}) {
    for (bool terminal_wide : {false, true}) {
      // Where the two settings differ, the cursor is not where the presenter would compute it
      // after an ambiguous glyph, so it has to be placed again before "cd".
      for (bool told_wide : {false, true}) {
        Screen s;
        s.text(3, 8, "ab");
        s.put_double(3, 10, sjis);
        s.text(3, 12, "cd");
        // Columns 78 and 79 are the last pair: a glyph drawn wide just fits, and what follows must
        // not wrap into row 4.
        s.put_double(3, 78, sjis);
        TermPresenter p = presenter(told_wide);
        ModelTerminal t(terminal_wide);
        t.feed(present(p, s));
        SCOPED_TRACE(testing::Message() << std::hex << sjis << " terminal " << terminal_wide
                                        << " told " << told_wide);
        EXPECT_EQ(t.at(3, 9).glyph, "b");
        EXPECT_EQ(t.at(3, 12).glyph, "c");
        EXPECT_EQ(t.at(3, 13).glyph, "d");
        EXPECT_EQ(t.at(3, 14).glyph, " ");
        EXPECT_NE(t.at(3, 10).glyph, " ");
        EXPECT_NE(t.at(3, 78).glyph, " ");
        // The second column is the right half if the terminal drew the glyph wide, a blank if it
        // drew it narrow. Nothing else may be left there.
        EXPECT_TRUE(t.at(3, 11).continuation || t.at(3, 11).glyph == " ");
        EXPECT_EQ(t.text(4), pad("", 0));
        EXPECT_EQ(t.wraps, 0);
      }
    }
  }
}

TEST(TermOutput, UnknownCodeShowsGetaMark) {
  Screen s;
  s.put_double(0, 0, 0x8540);  // a code Windows-31J leaves empty
  TermPresenter p = presenter(false);
  ModelTerminal t(false);
  t.feed(present(p, s));
  EXPECT_EQ(t.at(0, 0).glyph, "〓");
}

TEST(TermOutput, LineCharactersByRole) {
  const struct {
    bool wide;
    std::string top, side, bottom, rule;
  } table[] = {
      // Narrow: two glyphs per character, corners outside, sides flush with them.
      {false, "┌──────┐", "│      │", "└──────┘", "──────"},
      // Wide: one glyph per character.
      {true, "┌──┐", "│    │", "└──┘", "───"},
  };
  // The box covers columns 36 to 43. Narrow, its top is "┌─", "──", "──", "─┐", eight glyphs;
  // wide, it is four glyphs of two columns. The sides use the outer column of their pair, so they
  // meet the corners.
  for (const auto& t : table) {
    Screen s;
    s.put_double(0, 36, kCornerTL);
    s.put_double(0, 38, kLineH);
    s.put_double(0, 40, kLineH);
    s.put_double(0, 42, kCornerTR);
    s.put_double(1, 36, kLineV);
    s.put_double(1, 42, kLineV);
    s.put_double(2, 36, kCornerBL);
    s.put_double(2, 38, kLineH);
    s.put_double(2, 40, kLineH);
    s.put_double(2, 42, kCornerBR);
    for (int c = 0; c < 6; c += 2) s.put_double(3, c, kLineH);
    TermPresenter p = presenter(t.wide);
    ModelTerminal term(t.wide);
    term.feed(present(p, s));
    SCOPED_TRACE(t.wide ? "wide" : "narrow");
    // Joins the cells by column rather than by byte; the right half of a wide glyph adds an empty
    // string.
    auto part = [&](int row, int from, int to) {
      std::string r;
      for (int c = from; c < to; ++c) r += term.at(row, c).glyph;
      return r;
    };
    EXPECT_EQ(part(0, 36, 44), t.top);
    EXPECT_EQ(part(1, 36, 44), t.side);
    EXPECT_EQ(part(2, 36, 44), t.bottom);
    EXPECT_EQ(part(3, 0, 6), t.rule);
    EXPECT_EQ(term.wraps, 0);
  }
}

TEST(TermOutput, VerticalLineSitsOnTheOuterSide) {
  Screen s;
  // The same character goes to the left column of its pair at the left edge and to the right
  // column at the right edge.
  s.put_double(5, 0, kLineV);
  s.put_double(5, 78, kLineV);
  TermPresenter p = presenter(false);
  ModelTerminal t(false);
  t.feed(present(p, s));
  EXPECT_EQ(t.at(5, 0).glyph, "│");
  EXPECT_EQ(t.at(5, 1).glyph, " ");
  EXPECT_EQ(t.at(5, 78).glyph, " ");
  EXPECT_EQ(t.at(5, 79).glyph, "│");
  EXPECT_EQ(t.wraps, 0);
}

TEST(TermOutput, BrokenHalves) {
  Screen s;
  const uint16_t word = left_word(kHiraganaA);
  s.put_word(0, 5, word);               // left half, right half overwritten
  s.put(0, 6, 'B');
  s.put_word(0, 10, word | 0x8000);     // right half alone
  s.put_word(0, 79, word);              // left half at the end of the row
  s.put_word(1, 0, left_word(kArrowUp));  // ambiguous left half alone
  s.put(1, 1, 'C');
  for (bool wide : {false, true}) {
    TermPresenter p = presenter(wide);
    ModelTerminal t(wide);
    t.feed(present(p, s));
    // あ is two columns wide and would cover the B, so a left half without its right half shows as
    // a blank. At column 79 it would wrap.
    EXPECT_EQ(t.at(0, 5).glyph, " ");
    EXPECT_EQ(t.at(0, 6).glyph, "B");
    EXPECT_EQ(t.at(0, 10).glyph, " ");
    EXPECT_EQ(t.at(0, 79).glyph, " ");
    // Drawn narrow it fits its one column; drawn wide it would not.
    EXPECT_EQ(t.at(1, 0).glyph, wide ? " " : "↑");
    EXPECT_EQ(t.at(1, 1).glyph, "C");
    EXPECT_EQ(t.wraps, 0);
  }
}

TEST(TermOutput, SingleByteCharacters) {
  Screen s;
  s.put(0, 0, static_cast<char>(0xB1));  // half-width katakana
  s.put(0, 1, 'x');
  s.put(0, 2, static_cast<char>(0x01));  // a control code: blank
  s.put(0, 3, static_cast<char>(0x00));
  s.put(0, 4, 'y');
  TermPresenter p = presenter(false);
  ModelTerminal t(false);
  t.feed(present(p, s));
  // Seven bytes, not columns: ｱ takes three in UTF-8, and x, two blanks and y take four.
  EXPECT_EQ(t.text(0).substr(0, 7), "ｱx  y");
}

TEST(TermOutput, AttributesToSgr) {
  // Bits 7, 6 and 5 are green, red and blue; bit 3 underlines, bit 2 reverses, bit 1 blinks and
  // bit 0 shows the cell. 0xC5 is 110 0 0101: green and red make yellow (93), with reverse (7) and
  // visible.
  const struct {
    uint8_t attr;
    const char* sgr;
  } table[] = {
      {0xE1, "\x1b[0;97;40m"},        // white
      {0x21, "\x1b[0;94;40m"},        // blue
      {0x41, "\x1b[0;91;40m"},        // red
      {0x61, "\x1b[0;95;40m"},        // purple
      {0x81, "\x1b[0;92;40m"},        // green
      {0xA1, "\x1b[0;96;40m"},        // light blue
      {0xC1, "\x1b[0;93;40m"},        // yellow
      {0x01, "\x1b[0;30;40m"},        // black
      {0xC5, "\x1b[0;93;40;7m"},      // reverse
      {0xE9, "\x1b[0;97;40;4m"},      // underline
      {0xE3, "\x1b[0;97;40;5m"},      // blink
      {0xEF, "\x1b[0;97;40;4;5;7m"},  // all of them
      {0xF1, "\x1b[0;97;40m"},        // vertical line bit: no effect
  };
  for (const auto& t : table) {
    EXPECT_EQ(term_sgr(term_look(t.attr)), t.sgr) << std::hex << int(t.attr);
    Screen s;
    s.put(0, 0, 'A', t.attr);
    TermPresenter p = presenter(false);
    ModelTerminal term(false);
    term.feed(present(p, s));
    // The model keeps the parameters alone, so the frame of the sequence is put back. This checks
    // that the attribute also reaches the glyph in a real present.
    EXPECT_EQ("\x1b[" + term.at(0, 0).sgr + "m", t.sgr) << std::hex << int(t.attr);
  }
}

TEST(TermOutput, InvisibleCellsAreBlank) {
  Screen s;
  s.put(0, 0, 'A', 0xE0);
  s.put(0, 1, 'B', 0xC4);  // reverse but invisible: plain blank too
  s.put_double(0, 2, kHiraganaA, 0xE0);
  s.put_double(0, 4, kLineH, 0xE0);
  s.put(0, 6, 'C');
  TermPresenter p = presenter(false);
  ModelTerminal t(false);
  t.feed(present(p, s));
  EXPECT_EQ(t.text(0).substr(0, 7), "      C");
  // A blank drawn in reverse would show as a coloured block, so an invisible cell must drop that
  // attribute as well.
  EXPECT_EQ(t.at(0, 1).sgr.find(";7"), std::string::npos);
}

TEST(TermOutput, OnlyChangedCellsAreWritten) {
  Screen s;
  s.text(0, 0, "hello world");
  s.put_double(2, 0, kKanji);
  s.put_double(2, 2, kArrowUp);
  TermPresenter p = presenter(false);
  ModelTerminal t(false);
  t.feed(present(p, s));

  // Nothing changed: nothing but perhaps the cursor.
  const std::string idle = present(p, s);
  // A coarse check on the characters used; the glyph count below is what shows that no text was
  // written.
  EXPECT_EQ(idle.find_first_not_of("\x1b[0123456789;?Hhl"), std::string::npos) << idle;
  t.glyphs_written = 0;
  t.feed(idle);
  EXPECT_EQ(t.glyphs_written, 0);

  // A new colour on a blank cannot be seen and costs nothing, but reverse can, so that blank is
  // written. Putting z on the right half of 漢 costs two glyphs: the z, and a blank for the left
  // half that lost its partner.
  const struct {
    const char* name;
    void (*change)(Screen&);
    int glyphs;
  } table[] = {
      {"one letter", [](Screen& x) { x.put(0, 4, 'O'); }, 1},
      {"attribute of a letter", [](Screen& x) { x.frame.attr[6] = 0xC5; }, 1},
      {"colour of a blank", [](Screen& x) { x.frame.attr[12] = 0x21; }, 0},
      {"reverse of a blank", [](Screen& x) { x.frame.attr[13] = 0xC5; }, 1},
      {"kanji replaced", [](Screen& x) { x.put_double(2, 0, kHiraganaA); }, 1},
      // A guessed-width glyph is drawn over two blanks first.
      {"ambiguous replaced", [](Screen& x) { x.put_double(2, 2, kCircle); }, 3},
      {"kanji by two letters", [](Screen& x) { x.text(2, 0, "ab"); }, 2},
      {"letter under the right half", [](Screen& x) { x.put(2, 1, 'z'); }, 2},
  };
  for (const auto& c : table) {
    Screen changed = s;
    c.change(changed);
    // Each case works on copies of the presenter and its terminal, so all start from the same
    // drawn screen and do not affect one another.
    TermPresenter q = p;
    ModelTerminal u = t;
    u.glyphs_written = 0;
    u.feed(present(q, changed));
    EXPECT_EQ(u.glyphs_written, c.glyphs) << c.name;
    // The result is what a fresh full draw gives.
    TermPresenter fresh = presenter(false);
    ModelTerminal full(false);
    full.feed(present(fresh, changed));
    for (int r = 0; r < kScreenRows; ++r) {
      EXPECT_EQ(u.text(r), full.text(r)) << c.name << " row " << r;
      for (int col = 0; col < kScreenColumns; ++col) {
        // Blanks are left out because a colour change on a blank is not written, so their SGR may
        // differ from that of a full draw.
        if (u.at(r, col).glyph != " ") {
          EXPECT_EQ(u.at(r, col).sgr, full.at(r, col).sgr) << c.name;
        }
      }
    }
  }
}

// Every glyph of the layout stands in its own column of the terminal.
void expect_terminal_shows_layout(const ModelTerminal& t, const TermPresenter& p,
                                  const TermFrame& frame, int rows) {
  // Compares against the presenter's own layout, which also catches glyphs standing in the wrong
  // column though the row reads the same as text.
  for (int r = 0; r < rows; ++r) {
    TermGlyph want[kScreenColumns];
    term_layout_row(p, frame, r, want);
    for (int c = 0; c < kScreenColumns; ++c) {
      std::string glyph;
      switch (want[c].kind) {
        case TermGlyph::narrow:
        case TermGlyph::narrow_guess:
        case TermGlyph::wide:
        case TermGlyph::wide_guess:
          append_utf8(glyph, want[c].code_point);
          ASSERT_EQ(t.at(r, c).glyph, glyph) << "row " << r << " col " << c;
          break;
        case TermGlyph::continuation:
          // A guessed wide glyph that came out narrow leaves a blank here instead of a right half.
          ASSERT_TRUE(t.at(r, c).continuation || t.at(r, c).glyph == " ") << "row " << r << " col " << c;
          break;
        case TermGlyph::unknown:
          FAIL() << "unknown glyph in the layout";
      }
    }
  }
}

// Random screens presented one after another: each time the terminal shows
// what a full draw of that screen shows.
TEST(TermOutput, IncrementalEqualsFullDraw) {
  // A fixed seed makes a failing round repeatable with the same C library.
  std::srand(7);
  // The draws below use % 9, which has to match the number of entries.
  const uint16_t doubles[] = {kHiraganaA, kKanji, kArrowUp, kCircle, kLineH, kLineV, kCornerTL,
                              kCornerBR, 0x8540};
  for (bool wide : {false, true}) {
    // A hidden cursor leaves the terminal's cursor where the last glyph did.
    for (bool cursor : {true, false}) {
      // Presenter, terminal and screen live through all 60 rounds, so a mistake in one round's
      // differences can still show in a later one.
      TermPresenter p = presenter(wide);
      ModelTerminal t(wide);
      Screen s;
      s.frame.cursor_visible = cursor;
      for (int round = 0; round < 60; ++round) {
        for (int n = 0; n < 40; ++n) {
          // Forty changes per round on three rows make overlaps and cut-off halves frequent.
          const int row = std::rand() % 3, col = std::rand() % kScreenColumns;
          // A random colour and the four low flag bits. Bit 0 is among them, so about half of the
          // changes are invisible.
          const uint8_t attr = static_cast<uint8_t>((std::rand() % 8) << 5 | (std::rand() % 16));
          switch (std::rand() % 4) {
            case 0: s.put(row, col, static_cast<char>('a' + std::rand() % 26), attr); break;
            case 1: if (col < 79) s.put_double(row, col, doubles[std::rand() % 9], attr); break;
            // Puts down one half without its partner, left or right at random, which may also cut
            // through a character already there.
            case 2: s.put_word(row, col, left_word(doubles[std::rand() % 9]) | (std::rand() % 2 ? 0x8000 : 0), attr); break;
            default: s.put(row, col, ' ', attr); break;
          }
        }
        t.feed(present(p, s));
        TermPresenter fresh = presenter(wide);
        ModelTerminal full(wide);
        full.feed(present(fresh, s));
        for (int r = 0; r < 3; ++r) ASSERT_EQ(t.text(r), full.text(r)) << "round " << round;
        expect_terminal_shows_layout(t, p, s.frame, 3);
        ASSERT_EQ(t.wraps, 0);
      }
    }
  }
}

// With the cursor hidden nothing places it after the last glyph of a
// present; if that glyph's width was a guess, the next present must not take
// the column for known.
TEST(TermOutput, HiddenCursorAfterAGuessedWidth) {
  const struct {
    const char* name;
    void (*put)(Screen&);
  } table[] = {
      {"ambiguous character", [](Screen& x) { x.put_double(3, 10, kArrowUp); }},
      {"line character", [](Screen& x) { x.put_double(3, 10, kLineH); }},
      {"vertical line", [](Screen& x) { x.put_double(3, 10, kLineV); }},
      {"ambiguous left half alone", [](Screen& x) { x.put_word(3, 11, left_word(kCircle)); }},
  };
  for (const auto& c : table) {
    for (bool terminal_wide : {false, true}) {
      for (bool told_wide : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << " terminal " << terminal_wide << " told "
                                        << told_wide);
        Screen s;
        s.frame.cursor_visible = false;
        TermPresenter p = presenter(told_wide);
        ModelTerminal t(terminal_wide);
        // Draws the empty screen first, so that the next present writes just the glyph under test
        // and ends with it.
        t.feed(present(p, s));
        c.put(s);
        t.feed(present(p, s));
        // Column 12 directly follows the glyph's pair. If the presenter assumes a width of 2 and
        // the terminal drew ↑ in one column, the cursor is at 11, and without a fresh move "c"
        // would land there.
        s.text(3, 12, "cd");
        t.feed(present(p, s));
        EXPECT_EQ(t.at(3, 12).glyph, "c");
        EXPECT_EQ(t.at(3, 13).glyph, "d");
        EXPECT_EQ(t.wraps, 0);
      }
    }
  }
}

TEST(TermOutput, CursorFollowsTheConsole) {
  Screen s;
  TermPresenter p = presenter(false);
  ModelTerminal t(false);
  s.frame.cursor_visible = true;
  s.frame.cursor_row = 22;
  s.frame.cursor_col = 0;
  t.feed(present(p, s));
  EXPECT_TRUE(t.cursor_visible);
  EXPECT_EQ(t.row, 22);
  EXPECT_EQ(t.col, 0);

  s.frame.cursor_visible = false;
  t.feed(present(p, s));
  EXPECT_FALSE(t.cursor_visible);

  s.frame.cursor_visible = true;
  s.frame.cursor_row = 5;
  s.frame.cursor_col = 79;
  // Text changes in the same present that shows the cursor, so the cursor has to go to column 79
  // after "xyz" is drawn and not stay behind it.
  s.text(5, 0, "xyz");
  t.feed(present(p, s));
  EXPECT_TRUE(t.cursor_visible);
  EXPECT_EQ(t.row, 5);
  EXPECT_EQ(t.col, 79);
  EXPECT_EQ(t.text(5).substr(0, 3), "xyz");
}

TEST(TermOutput, CursorHiddenWhileDrawing) {
  Screen s;
  TermPresenter p = presenter(false);
  // The first full draw is dropped; the second output then holds the one changed letter. Searching
  // for 'x' works because the sequences the model accepts do not contain it.
  std::string out = present(p, s);
  s.text(0, 0, "x");
  out = present(p, s);
  const size_t hide = out.find("\x1b[?25l");
  const size_t show = out.rfind("\x1b[?25h");
  ASSERT_NE(hide, std::string::npos);
  ASSERT_NE(show, std::string::npos);
  EXPECT_LT(hide, out.find('x'));
  EXPECT_GT(show, out.find('x'));
}

TEST(TermOutput, TooSmallNoticeThenFullRedraw) {
  Screen s;
  s.text(0, 0, "picture");
  TermPresenter p = presenter(false);
  // From here the presenter takes "picture" as drawn, though no model has received it. The notice
  // must make it forget that.
  present(p, s);
  std::string notice;
  term_present_too_small(p, 60, 20, notice);
  ModelTerminal t(false);
  t.feed(notice);
  EXPECT_EQ(t.text(0).substr(0, 44), "kanatune needs an 80x25 terminal (now 60x20)");
  t.feed(present(p, s));
  // The whole row is compared: the notice is 44 columns long, and its tail must not remain after
  // the 7 of "picture".
  EXPECT_EQ(t.text(0), pad("picture", 7));
}

TEST(TermOutput, InvalidateRedrawsEverything) {
  Screen s;
  s.text(10, 10, "keep");
  TermPresenter p = presenter(false);
  present(p, s);
  // The frame does not change, so without this call the next present would write no text and row
  // 10 of the new terminal would stay blank.
  term_invalidate(p);
  ModelTerminal t(false);  // a terminal that lost its picture
  t.feed(present(p, s));
  EXPECT_EQ(t.text(10).substr(10, 4), "keep");
}

TEST(TermOutput, OtherCharsets) {
  Screen s;
  s.put_double(0, 0, kHiraganaA);
  s.put(0, 2, static_cast<char>(0xB1));
  // The model decodes UTF-8, so the raw bytes are searched instead. あ and the half-width ｱ must
  // come out next to each other; in EUC-JP the latter takes the prefix 0x8E.
  for (auto [charset, bytes] : {std::pair{TermCharset::shift_jis, std::string("\x82\xa0\xb1")},
                                std::pair{TermCharset::euc_jp, std::string("\xa4\xa2\x8e\xb1")}}) {
    TermPresenter p = presenter(true);
    p.charset = charset;
    EXPECT_NE(present(p, s).find(bytes), std::string::npos);
  }
}

TEST(TermOutput, WideTable) {
  // False covers narrow and ambiguous characters alike: 'A' is narrow, while U+2500 and U+25CB
  // depend on the terminal. True is for those that take two columns whatever the ambiguous
  // setting.
  const struct {
    uint32_t c;
    bool wide;
  } table[] = {
      {'A', false},    {0xFF71, false}, {0x2190, false}, {0x2500, false}, {0x25CB, false},
      {0x00A7, false}, {0x0391, false}, {0x0410, false}, {0x2460, false}, {0x3000, true},
      {0x3042, true},  {0x30A2, true},  {0x6F22, true},  {0xFF01, true},  {0xFFE5, true},
      {0x3013, true},  {0x300A, true},
  };
  for (const auto& t : table) EXPECT_EQ(term_is_wide(t.c), t.wide) << std::hex << t.c;
}

}  // namespace
