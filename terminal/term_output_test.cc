#include "terminal/term_output.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "machine/cell_text.h"
#include "testing/model_terminal.h"
#include "text/sjis_codec.h"

namespace {

constexpr uint8_t kWhite = 0xE1;

// The cell word of the left half of a double-byte Shift-JIS code.
uint16_t left_word(uint16_t sjis) {
  static std::map<uint16_t, uint16_t> known;
  if (auto it = known.find(sjis); it != known.end()) return it->second;
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      const uint16_t word = static_cast<uint16_t>((j2 << 8) | (j1 - 0x20));
      if (word_to_sjis(word) == sjis) return known[sjis] = word;
    }
  }
  ADD_FAILURE() << "no cell word for " << std::hex << sjis;
  return 0;
}

struct Screen {
  TermFrame frame;
  Screen() {
    for (int i = 0; i < kScreenCells; ++i) {
      frame.text[i] = ' ';
      frame.attr[i] = kWhite;
    }
  }
  void put(int row, int col, char c, uint8_t attr = kWhite) {
    frame.text[row * kScreenColumns + col] = static_cast<uint8_t>(c);
    frame.attr[row * kScreenColumns + col] = attr;
  }
  void put_word(int row, int col, uint16_t word, uint8_t attr = kWhite) {
    frame.text[row * kScreenColumns + col] = word;
    frame.attr[row * kScreenColumns + col] = attr;
  }
  // A double-byte character as the program writes it: both halves.
  void put_double(int row, int col, uint16_t sjis, uint8_t attr = kWhite) {
    const uint16_t word = left_word(sjis);
    put_word(row, col, word, attr);
    put_word(row, col + 1, static_cast<uint16_t>(word | 0x8000), attr);
  }
  void text(int row, int col, const std::string& ascii, uint8_t attr = kWhite) {
    for (size_t i = 0; i < ascii.size(); ++i) put(row, col + static_cast<int>(i), ascii[i], attr);
  }
};

std::string present(TermPresenter& p, const Screen& s) {
  std::string out;
  term_present(p, s.frame, out);
  return out;
}

// A presenter told how the terminal draws the ambiguous characters (by
// the probe at start-up), or, with known false, left to guess.
TermPresenter presenter(bool ambiguous_wide, bool known = false) {
  TermPresenter p;
  p.ambiguous_wide = ambiguous_wide;
  p.ambiguous_known = known || ambiguous_wide;
  return p;
}

// Feeds the model and checks that nothing made it guess.
void feed(ModelTerminal& t, const std::string& out) {
  t.feed(out);
  ASSERT_EQ(t.error(), "") << testing::PrintToString(out);
}

// How the presenter may know the terminal: not at all, or told rightly.
struct Knowledge {
  bool terminal_wide;
  bool told;
  const char* name;
};
constexpr Knowledge kKnowledge[] = {
    {false, false, "narrow terminal, not told"},
    {true, false, "wide terminal, not told"},
    {false, true, "narrow terminal, told"},
    {true, true, "wide terminal, told"},
};

TermPresenter presenter(const Knowledge& k) { return presenter(k.told && k.terminal_wide, k.told); }

// Terminals that differ from xterm where the presenter must not trust it:
// GNU screen (erased cells in the default colours, which the presenter is
// told from the environment) and mlterm (pieces of a double-width glyph
// left where an erase meets it, which it is not told).
struct Emulation {
  bool no_bce;
  bool mlterm_erase;
  const char* name;
};
constexpr Emulation kEmulations[] = {
    {false, false, "xterm"},
    {true, false, "GNU screen"},
    {false, true, "mlterm"},
};

TermPresenter presenter(const Knowledge& k, const Emulation& e) {
  TermPresenter p = presenter(k);
  p.erases_in_colour = !e.no_bce;
  return p;
}

ModelTerminal::Kind model_kind(const Knowledge& k, const Emulation& e) {
  return ModelTerminal::Kind{k.terminal_wide, e.no_bce, e.mlterm_erase};
}

// Every cell looks as in the other terminal and has the PC-9801's black
// background.
void expect_same_looks(const ModelTerminal& t, const ModelTerminal& full, const std::string& when) {
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      ASSERT_TRUE(ModelTerminal::looks_same(t.at(r, c), full.at(r, c))) << when << " at " << r << "," << c;
      ASSERT_EQ(t.at(r, c).style.bg, 0) << when << " at " << r << "," << c;
    }
  }
}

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
constexpr uint16_t kLineV = 0x86A5;     // a frame's side
constexpr uint16_t kLineGrid = 0x86A4;  // a grid's column line
constexpr uint16_t kCornerTL = 0x86B1;
constexpr uint16_t kCornerTR = 0x86B5;
constexpr uint16_t kCornerBL = 0x86B9;
constexpr uint16_t kCornerBR = 0x86BD;

TEST(TermOutput, FirstPresentDrawsEverything) {
  for (const Knowledge& k : kKnowledge) {
    Screen s;
    s.text(0, 0, "KANATUNE");
    s.put_double(0, 9, kHiraganaA);
    s.put_double(0, 11, kKanji);
    s.text(0, 13, "!");
    s.text(24, 79, "Z");
    TermPresenter p = presenter(k);
    ModelTerminal t(k.terminal_wide);
    feed(t, present(p, s));
    EXPECT_EQ(t.text(0), pad("KANATUNE あ漢!", 14)) << k.name;
    EXPECT_EQ(t.text(24), pad("", 1) + "Z");
  }
}

TEST(TermOutput, DoubleByteCharactersTakeTwoColumns) {
  // However the terminal draws ambiguous characters, told or not: the
  // character after stays in its column.
  for (uint16_t sjis : {kHiraganaA, kArrowUp, kCircle, kSection, uint16_t{0x8540}}) {
    for (const Knowledge& k : kKnowledge) {
      Screen s;
      s.text(3, 8, "ab");
      s.put_double(3, 10, sjis);
      s.text(3, 12, "cd");
      s.put_double(3, 78, sjis);
      TermPresenter p = presenter(k);
      ModelTerminal t(k.terminal_wide);
      feed(t, present(p, s));
      SCOPED_TRACE(testing::Message() << std::hex << sjis << " " << k.name);
      EXPECT_EQ(t.at(3, 9).glyph, "b");
      EXPECT_EQ(t.at(3, 12).glyph, "c");
      EXPECT_EQ(t.at(3, 13).glyph, "d");
      EXPECT_EQ(t.at(3, 14).glyph, " ");
      EXPECT_NE(t.at(3, 10).glyph, " ");
      EXPECT_NE(t.at(3, 78).glyph, " ");
      EXPECT_TRUE(t.at(3, 11).continuation || t.at(3, 11).glyph == " ");
      EXPECT_EQ(t.text(4), pad("", 0));
    }
  }
}

TEST(TermOutput, UnknownCodeShowsGetaMark) {
  Screen s;
  s.put_double(0, 0, 0x8540);  // a code Windows-31J leaves empty
  TermPresenter p = presenter(false);
  ModelTerminal t(false);
  feed(t, present(p, s));
  EXPECT_EQ(t.at(0, 0).glyph, "〓");
}

TEST(TermOutput, LineCharactersByRole) {
  const struct {
    bool wide;
    bool told;
    std::string top, side, bottom, rule;
  } table[] = {
      // Narrow: two glyphs per character, corners outside, sides flush with them.
      {false, true, "┌──────┐", "│      │", "└──────┘", "──────"},
      // Not told: the same in ASCII, narrow in every terminal.
      {false, false, "+------+", "|      |", "+------+", "------"},
      {true, false, "+------+", "|      |", "+------+", "------"},
      // Wide: one glyph per character.
      {true, true, "┌──┐", "│    │", "└──┘", "───"},
  };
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
    TermPresenter p = presenter(t.told && t.wide, t.told);
    ModelTerminal term(t.wide);
    feed(term, present(p, s));
    SCOPED_TRACE(testing::Message() << t.wide << t.told);
    auto part = [&](int row, int from, int to) {
      std::string r;
      for (int c = from; c < to; ++c) r += term.at(row, c).glyph;
      return r;
    };
    EXPECT_EQ(part(0, 36, 44), t.top);
    EXPECT_EQ(part(1, 36, 44), t.side);
    EXPECT_EQ(part(2, 36, 44), t.bottom);
    EXPECT_EQ(part(3, 0, 6), t.rule);
  }
}

// The terminal told how wide it draws the line characters: each is one
// glyph and nothing else, no blanks under it and no move after it.
TEST(TermOutput, LineCharactersOfAToldTerminalCostOnlyTheirGlyphs) {
  const struct {
    bool wide;
    const char* row;
  } table[] = {
      {true, "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90"},                          // ┌──┐
      {false, "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
              "\xe2\x94\x80\xe2\x94\x90"},                                                     // ┌──────┐
  };
  for (const auto& t : table) {
    Screen s;
    TermPresenter p = presenter(t.wide, true);
    s.frame.cursor_visible = false;
    ModelTerminal term(t.wide);
    feed(term, present(p, s));
    s.put_double(5, 10, kCornerTL);
    s.put_double(5, 12, kLineH);
    s.put_double(5, 14, kLineH);
    s.put_double(5, 16, kCornerTR);
    const std::string out = present(p, s);
    feed(term, out);
    EXPECT_EQ(out, std::string("\x1b[6;11H") + t.row) << t.wide;
  }
}

// Told that the terminal draws them narrow, line characters are the box
// pieces; untold, their ASCII stand-ins, in the same columns.
TEST(TermOutput, VerticalLineSitsOnTheOuterSide) {
  for (bool told : {true, false}) {
    const char* line = told ? "│" : "|";
    Screen s;
    s.put_double(5, 0, kLineV);
    s.put_double(5, 78, kLineV);
    TermPresenter p = presenter(false, told);
    ModelTerminal t(false);
    feed(t, present(p, s));
    EXPECT_EQ(t.at(5, 0).glyph, line);
    EXPECT_EQ(t.at(5, 1).glyph, " ");
    EXPECT_EQ(t.at(5, 78).glyph, " ");
    EXPECT_EQ(t.at(5, 79).glyph, line);
  }
}

TEST(TermOutput, GridLinesSitInTheirLeftCellOnBothHalves) {
  for (bool told : {true, false}) {
    const char* line = told ? "│" : "|";
    Screen s;
    s.put_double(5, 25, kLineGrid);
    s.put_double(5, 52, kLineGrid);
    TermPresenter p = presenter(false, told);
    ModelTerminal t(false);
    feed(t, present(p, s));
    EXPECT_EQ(t.at(5, 25).glyph, line);
    EXPECT_EQ(t.at(5, 26).glyph, " ");
    EXPECT_EQ(t.at(5, 52).glyph, line);
    EXPECT_EQ(t.at(5, 53).glyph, " ");
  }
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
  for (const Knowledge& k : kKnowledge) {
    TermPresenter p = presenter(k);
    ModelTerminal t(k.terminal_wide);
    feed(t, present(p, s));
    SCOPED_TRACE(k.name);
    EXPECT_EQ(t.at(0, 5).glyph, " ");
    EXPECT_EQ(t.at(0, 6).glyph, "B");
    EXPECT_EQ(t.at(0, 10).glyph, " ");
    EXPECT_EQ(t.at(0, 79).glyph, " ");
    // Drawn narrow it fits its one column; drawn wide it would not; not
    // told, its halfwidth form fits either way.
    EXPECT_EQ(t.at(1, 0).glyph, !k.told ? "￪" : k.terminal_wide ? " " : "↑");
    EXPECT_EQ(t.at(1, 1).glyph, "C");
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
  feed(t, present(p, s));
  EXPECT_EQ(t.text(0).substr(0, 7), "ｱx  y");
}

TEST(TermOutput, AttributesToSgr) {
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
    ModelTerminal want;
    want.feed(t.sgr);
    // Drawn from the start and after every other attribute: the same look.
    for (const auto& before : table) {
      Screen s;
      s.put(0, 0, 'A', before.attr);
      TermPresenter p = presenter(false);
      ModelTerminal term(false);
      feed(term, present(p, s));
      s.put(0, 0, 'A', t.attr);
      feed(term, present(p, s));
      EXPECT_EQ(term.at(0, 0).style, want.style()) << std::hex << int(before.attr) << " to " << int(t.attr);
    }
  }
}

// From one look to another the SGR names only what changes, where that is
// shorter.
TEST(TermOutput, SgrChangesOnlyWhatDiffers) {
  const struct {
    uint8_t from, to;
    const char* sgr;
  } table[] = {
      {0xE1, 0x81, "\x1b[92m"},       // white to green
      {0x85, 0xE1, "\x1b[97;27m"},    // green reverse to white
      {0xE1, 0xE5, "\x1b[7m"},        // reverse on
      {0xEF, 0x21, "\x1b[0;94;40m"},  // everything off: shorter from scratch
  };
  for (const auto& t : table) {
    Screen s;
    s.frame.cursor_visible = false;
    TermPresenter p = presenter(false);
    present(p, s);
    s.put(5, 0, 'A', t.from);
    present(p, s);
    s.put(5, 1, 'B', t.to);
    EXPECT_EQ(present(p, s), std::string(t.sgr) + "B") << std::hex << int(t.from) << " " << int(t.to);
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
  feed(t, present(p, s));
  EXPECT_EQ(t.text(0).substr(0, 7), "      C");
  EXPECT_FALSE(t.at(0, 1).style.reverse);
}

TEST(TermOutput, OnlyChangedCellsAreWritten) {
  Screen s;
  s.text(0, 0, "hello world");
  s.put_double(2, 0, kKanji);
  s.put_double(2, 2, kArrowUp);
  TermPresenter p = presenter(false);
  ModelTerminal t(false);
  feed(t, present(p, s));

  // Nothing changed: nothing but perhaps the cursor.
  const std::string idle = present(p, s);
  EXPECT_EQ(idle.find_first_not_of("\x1b[0123456789;?Hhl"), std::string::npos) << idle;
  t.reset_glyph_count();
  feed(t, idle);
  EXPECT_EQ(t.glyphs_written(), 0);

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
    TermPresenter q = p;
    ModelTerminal u = t;
    u.reset_glyph_count();
    feed(u, present(q, changed));
    // Moves written as the cells between may add a few glyphs, never more
    // than that shortcut needs.
    EXPECT_GE(u.glyphs_written(), c.glyphs) << c.name;
    EXPECT_LE(u.glyphs_written(), c.glyphs + 3) << c.name;
    // The result is what a fresh full draw gives.
    TermPresenter fresh = presenter(false);
    ModelTerminal full(false);
    feed(full, present(fresh, changed));
    for (int r = 0; r < kScreenRows; ++r) {
      EXPECT_EQ(u.text(r), full.text(r)) << c.name << " row " << r;
      for (int col = 0; col < kScreenColumns; ++col) {
        EXPECT_TRUE(ModelTerminal::looks_same(u.at(r, col), full.at(r, col))) << c.name << " " << r << "," << col;
      }
    }
  }
}

// A byte typed into the line editor: its glyph, the editor's cell after it,
// the cursor back one column. No hiding and showing of the cursor, no
// absolute move.
TEST(TermOutput, TypedByteCostsItsCellsAndOneStepBack) {
  Screen s;
  s.text(19, 4, "NAME = ");
  s.put(19, 11, ' ', 0x85);  // the editor's cell, green reverse
  s.frame.cursor_visible = true;
  s.frame.cursor_editing = true;
  s.frame.cursor_row = 19;
  s.frame.cursor_col = 11;
  TermPresenter p = presenter(false, true);
  ModelTerminal t(false);
  feed(t, present(p, s));
  s.put(19, 11, 'A');
  s.put(19, 12, ' ', 0x85);
  s.frame.cursor_col = 12;
  feed(t, present(p, s));
  s.put(19, 12, 'B');
  s.put(19, 13, ' ', 0x85);
  s.frame.cursor_col = 13;
  const std::string out = present(p, s);
  EXPECT_EQ(out, "\x1b[97;27mB\x1b[92;7m \b");
  feed(t, out);
  EXPECT_EQ(t.row(), 19);
  EXPECT_EQ(t.col(), 13);
  EXPECT_EQ(t.text(19).substr(4, 9), "NAME = AB");
  EXPECT_TRUE(t.at(19, 13).style.reverse);
}

// Every glyph of the layout stands in its own column of the terminal.
void expect_terminal_shows_layout(const ModelTerminal& t, const TermPresenter& p,
                                  const TermFrame& frame, int rows) {
  for (int r = 0; r < rows; ++r) {
    TermGlyph want[kScreenColumns];
    term_layout_row(p, frame, r, want);
    for (int c = 0; c < kScreenColumns; ++c) {
      std::string glyph;
      switch (want[c].kind) {
        case TermGlyph::narrow:
        case TermGlyph::wide:
        case TermGlyph::wide_guess:
          append_utf8(glyph, want[c].code_point);
          ASSERT_EQ(t.at(r, c).glyph, glyph) << "row " << r << " col " << c;
          break;
        case TermGlyph::continuation:
          ASSERT_TRUE(t.at(r, c).continuation || t.at(r, c).glyph == " ") << "row " << r << " col " << c;
          break;
        case TermGlyph::unknown:
          FAIL() << "unknown glyph in the layout";
      }
    }
  }
}

// Random screens presented one after another: each time the terminal shows
// what a full draw of that screen shows. A round changes a few cells of a
// few of the rows, so most rows stay as they were for several rounds; an
// untold presenter is told the terminal's widths halfway, as the probe's
// late answer does, without the picture being lost.
TEST(TermOutput, IncrementalEqualsFullDraw) {
  std::srand(7);
  const uint16_t doubles[] = {kHiraganaA, kKanji, kArrowUp, kCircle, kLineH, kLineV, kCornerTL,
                              kCornerBR, 0x8540};
  for (const Knowledge& k : kKnowledge) {
   for (const Emulation& e : kEmulations) {
    // A hidden cursor leaves the terminal's cursor where the last glyph did.
    for (bool cursor : {true, false}) {
      SCOPED_TRACE(testing::Message() << k.name << " " << e.name << " cursor " << cursor);
      constexpr int kRows = 6;
      TermPresenter p = presenter(k, e);
      ModelTerminal t(model_kind(k, e));
      Screen s;
      s.frame.cursor_visible = cursor;
      for (int round = 0; round < 60; ++round) {
        if (round == 30 && !k.told) {
          // The probe's late answer, taken as the machine takes it.
          p.ambiguous_known = true;
          if (k.terminal_wide) {
            p.ambiguous_wide = true;
            term_invalidate(p);
          }
        }
        const int changes = std::rand() % 2 ? std::rand() % 40 : std::rand() % 4;
        for (int n = 0; n < changes; ++n) {
          const int row = std::rand() % kRows, col = std::rand() % kScreenColumns;
          const uint8_t attr = static_cast<uint8_t>((std::rand() % 8) << 5 | (std::rand() % 16));
          switch (std::rand() % 4) {
            case 0: s.put(row, col, static_cast<char>('a' + std::rand() % 26), attr); break;
            case 1: if (col < 79) s.put_double(row, col, doubles[std::rand() % 9], attr); break;
            case 2: s.put_word(row, col, left_word(doubles[std::rand() % 9]) | (std::rand() % 2 ? 0x8000 : 0), attr); break;
            default: s.put(row, col, ' ', attr); break;
          }
        }
        s.frame.cursor_row = std::rand() % kRows;
        s.frame.cursor_col = std::rand() % kScreenColumns;
        feed(t, present(p, s));
        TermPresenter fresh = presenter(k, e);
        fresh.ambiguous_known = p.ambiguous_known;
        fresh.ambiguous_wide = p.ambiguous_wide;
        ModelTerminal full(model_kind(k, e));
        feed(full, present(fresh, s));
        for (int r = 0; r < kRows; ++r) ASSERT_EQ(t.text(r), full.text(r)) << "round " << round;
        expect_same_looks(t, full, "round " + std::to_string(round));
        expect_terminal_shows_layout(t, p, s.frame, kRows);
        // The presenter's picture of the terminal is the fresh one's.
        for (int r = 0; r < kRows; ++r) {
          for (int c = 0; c < kScreenColumns; ++c) {
            ASSERT_EQ(p.shown[r][c], fresh.shown[r][c]) << "round " << round << " at " << r << "," << c;
          }
        }
        if (cursor) {
          ASSERT_EQ(t.row(), s.frame.cursor_row);
          ASSERT_EQ(t.col(), s.frame.cursor_col);
        }
      }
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
    for (const Knowledge& k : kKnowledge) {
      SCOPED_TRACE(testing::Message() << c.name << " " << k.name);
      Screen s;
      s.frame.cursor_visible = false;
      TermPresenter p = presenter(k);
      ModelTerminal t(k.terminal_wide);
      feed(t, present(p, s));
      c.put(s);
      feed(t, present(p, s));
      s.text(3, 12, "cd");
      feed(t, present(p, s));
      EXPECT_EQ(t.at(3, 12).glyph, "c");
      EXPECT_EQ(t.at(3, 13).glyph, "d");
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
  feed(t, present(p, s));
  EXPECT_TRUE(t.cursor_visible());
  EXPECT_EQ(t.row(), 22);
  EXPECT_EQ(t.col(), 0);

  s.frame.cursor_visible = false;
  feed(t, present(p, s));
  EXPECT_FALSE(t.cursor_visible());

  s.frame.cursor_visible = true;
  s.frame.cursor_row = 5;
  s.frame.cursor_col = 79;
  s.text(5, 0, "xyz");
  feed(t, present(p, s));
  EXPECT_TRUE(t.cursor_visible());
  EXPECT_EQ(t.row(), 5);
  EXPECT_EQ(t.col(), 79);
  EXPECT_EQ(t.text(5).substr(0, 3), "xyz");
}

// A visible cursor hides while the drawing crosses rows, not for a change
// within one row; a cursor to be hidden hides before the drawing.
TEST(TermOutput, CursorHiddenWhileDrawingRows) {
  const struct {
    const char* name;
    bool visible_after;
    void (*change)(Screen&);
    bool hidden_first;
  } table[] = {
      {"one row", true, [](Screen& x) { x.text(0, 0, "x"); }, false},
      {"two rows", true, [](Screen& x) { x.text(0, 0, "x"); x.text(3, 0, "y"); }, true},
      {"one row, cursor to hide", false, [](Screen& x) { x.text(0, 0, "x"); }, true},
  };
  for (const auto& t : table) {
    Screen s;
    TermPresenter p = presenter(false);
    present(p, s);
    t.change(s);
    s.frame.cursor_visible = t.visible_after;
    const std::string out = present(p, s);
    const size_t hide = out.find("\x1b[?25l");
    EXPECT_EQ(hide != std::string::npos, t.hidden_first) << t.name << testing::PrintToString(out);
    if (t.hidden_first) {
      EXPECT_LT(hide, out.find('x')) << t.name;
    }
    EXPECT_EQ(out.find("\x1b[?25h") != std::string::npos, t.hidden_first && t.visible_after) << t.name;
  }
}

// While the line editor waits the cursor takes a shape that leaves its
// cell's colours visible, and the user's own shape once it is done.
TEST(TermOutput, EditingCursorShape) {
  for (int user_shape : {0, 2}) {
    Screen s;
    s.frame.cursor_visible = false;
    TermPresenter p = presenter(false);
    p.user_cursor_shape = user_shape;
    ModelTerminal t(false);
    feed(t, present(p, s));
    EXPECT_EQ(term_user_cursor(p), "");

    s.frame.cursor_visible = true;
    s.frame.cursor_editing = true;
    std::string out = present(p, s);
    EXPECT_NE(out.find("\x1b[6 q"), std::string::npos) << testing::PrintToString(out);
    feed(t, out);
    EXPECT_EQ(t.cursor_shape(), kEditingCursorShape);
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_EQ(term_user_cursor(p), term_cursor_shape(user_shape));
    EXPECT_EQ(present(p, s), "") << "no shape again while it stays";

    s.frame.cursor_visible = false;
    s.frame.cursor_editing = false;
    feed(t, present(p, s));
    EXPECT_EQ(t.cursor_shape(), user_shape);
    EXPECT_FALSE(t.cursor_visible());
    EXPECT_EQ(term_user_cursor(p), "");

    // Shown outside the editor, as at exit: the user's shape.
    s.frame.cursor_visible = true;
    out = present(p, s);
    feed(t, out);
    EXPECT_EQ(out.find(" q"), std::string::npos) << testing::PrintToString(out);
    EXPECT_TRUE(t.cursor_visible());
  }
}

// Given back for a stop and taken again, the terminal shows the cursor in
// the user's shape: the next picture hides it again and draws everything.
TEST(TermOutput, AfterLeaveTheCursorIsHiddenAgain) {
  Screen s;
  s.text(0, 0, "menu");
  s.frame.cursor_visible = false;
  TermPresenter p = presenter(false);
  present(p, s);
  term_after_leave(p);
  ModelTerminal t(false);
  feed(t, "\x1b[?25h");
  const std::string out = present(p, s);
  feed(t, out);
  EXPECT_FALSE(t.cursor_visible());
  EXPECT_EQ(t.text(0).substr(0, 4), "menu");
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
}

TEST(TermOutput, TooSmallNoticeThenFullRedraw) {
  Screen s;
  s.text(0, 0, "picture");
  TermPresenter p = presenter(false);
  present(p, s);
  std::string notice;
  term_present_too_small(p, "画面が小さすぎます(いま60桁×20行)。", "80桁×25行以上に広げてください。", notice);
  ModelTerminal t(false);
  feed(t, notice);
  EXPECT_EQ(t.text(0).rfind("画面が小さすぎます(いま60桁×20行)。", 0), 0u) << t.text(0);
  EXPECT_EQ(t.text(1).rfind("80桁×25行以上に広げてください。", 0), 0u) << t.text(1);
  feed(t, present(p, s));
  EXPECT_EQ(t.text(0), pad("picture", 7));
}

// A full draw clears the screen in the blanks' black and writes only what
// is not blank: on a terminal of any colours, that had anything on it.
TEST(TermOutput, FullDrawWritesOnlyWhatIsNotBlank) {
  Screen s;
  s.text(0, 0, "KANATUNE");
  s.text(3, 70, "right end!");
  s.put(5, 10, ' ', 0xC5);  // a reverse blank shows: it is written
  s.put_double(7, 0, kKanji);
  s.text(12, 0, std::string(80, ' '), 0x21);  // blanks of another colour show black
  TermPresenter p = presenter(false, true);
  ModelTerminal t(false);
  feed(t, "\x1b[44m\x1b[2Jgarbage");  // a blue screen with something on it
  t.reset_glyph_count();
  feed(t, present(p, s));
  EXPECT_EQ(t.glyphs_written(), 8 + 10 + 1 + 1);
  EXPECT_EQ(t.text(0), pad("KANATUNE", 8));
  EXPECT_EQ(t.text(3), std::string(70, ' ') + "right end!");
  EXPECT_EQ(t.text(7), pad("漢", 2));
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      if (r == 5 && c == 10) continue;
      EXPECT_EQ(t.at(r, c).style.bg, 0) << r << "," << c;  // black, whatever the terminal had
    }
  }
  EXPECT_TRUE(t.at(5, 10).style.reverse);
}

// Blanks that replace text are erased where that is shorter, in a look
// whose background is black: never in reverse or underlined, whatever was
// drawn before.
TEST(TermOutput, BlankRunsAreErasedInTheBlanksLook) {
  const struct {
    const char* name;
    void (*before)(Screen&);
    void (*after)(Screen&);
    int glyphs;  // at most, written for the change
  } cases[] = {
      {"the end of a row",
       [](Screen& x) { x.text(4, 0, "a long line of text that ends here"); },
       [](Screen& x) { x.text(4, 0, "a long" + std::string(28, ' ')); }, 0},
      {"the middle of a row",
       [](Screen& x) { x.text(4, 0, "left " + std::string(30, '=') + " right"); },
       [](Screen& x) { x.text(4, 5, std::string(30, ' ')); }, 0},
      // The terminal left in the look of the last row's text.
      {"after reverse text",
       [](Screen& x) { x.text(4, 7, std::string(40, '-')); x.text(24, 70, "REVERSE", 0xC5); },
       [](Screen& x) { x.text(4, 7, std::string(40, ' ')); x.text(4, 60, "x"); }, 1},
      {"after underlined text",
       [](Screen& x) { x.text(9, 5, std::string(74, '#')); x.text(24, 0, "under", 0xE9); },
       [](Screen& x) { x.text(9, 5, std::string(74, ' ')); }, 0},
      // Over a double-width glyph blanks are written, and an erase starts
      // only past it: terminals differ there.
      {"kanji",
       [](Screen& x) { for (int c = 0; c < 40; c += 2) x.put_double(6, c, kKanji, 0x45); },
       [](Screen& x) { x.text(6, 0, std::string(40, ' ')); }, 40},
      {"text after kanji",
       [](Screen& x) { for (int c = 0; c < 10; c += 2) x.put_double(6, c, kKanji); x.text(6, 10, std::string(60, '=')); },
       [](Screen& x) { x.text(6, 0, std::string(70, ' ')); }, 10},
      {"text between kanji",
       [](Screen& x) { x.put_double(6, 0, kKanji); x.text(6, 2, std::string(60, '=')); x.put_double(6, 62, kKanji); },
       [](Screen& x) { x.text(6, 2, std::string(60, ' ')); }, 2},
      {"rows of a box",
       [](Screen& x) { for (int r = 17; r <= 21; ++r) x.text(r, 2, std::string(76, '*'), 0x85); },
       [](Screen& x) { for (int r = 17; r <= 21; ++r) x.text(r, 2, std::string(76, ' ')); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s;
    c.before(s);
    TermPresenter p = presenter(false, true);
    // mlterm's erase: one beside a double-width glyph fails the feed.
    ModelTerminal t(ModelTerminal::Kind{false, false, true});
    feed(t, present(p, s));
    Screen changed = s;
    c.after(changed);
    t.reset_glyph_count();
    const std::string out = present(p, changed);
    feed(t, out);
    EXPECT_LE(t.glyphs_written(), c.glyphs) << testing::PrintToString(out);
    TermPresenter fresh = presenter(false, true);
    ModelTerminal full(false);
    feed(full, present(fresh, changed));
    for (int r = 0; r < kScreenRows; ++r) {
      ASSERT_EQ(t.text(r), full.text(r)) << "row " << r;
      for (int col = 0; col < kScreenColumns; ++col) {
        ASSERT_TRUE(ModelTerminal::looks_same(t.at(r, col), full.at(r, col))) << r << "," << col;
      }
    }
  }
}

// A row whose double-width glyphs all go is taken out and a blank one put
// in, where that costs less than writing its blanks; the rows below stay,
// and where only blank rows are below, taking it out is enough.
TEST(TermOutput, ARowOfKanjiGoesWhole) {
  for (bool text_below : {true, false}) {
    SCOPED_TRACE(text_below ? "text below" : "blank below");
    Screen s;
    for (int c = 0; c < 60; c += 2) s.put_double(3, c, kKanji);
    s.text(2, 0, "above");
    if (text_below) {
      s.put_double(10, 4, kHiraganaA);
      s.text(24, 0, "bottom");
    }
    TermPresenter p = presenter(false, true);
    ModelTerminal t(ModelTerminal::Kind{false, false, true});
    feed(t, present(p, s));
    Screen changed = s;
    changed.text(3, 0, std::string(60, ' '));
    changed.text(3, 70, "new");
    const std::string out = present(p, changed);
    EXPECT_NE(out.find(text_below ? "\x1b[M\x1b[L" : "\x1b[M"), std::string::npos) << testing::PrintToString(out);
    EXPECT_LT(out.size(), 30u) << testing::PrintToString(out);
    feed(t, out);
    TermPresenter fresh = presenter(false, true);
    ModelTerminal full(false);
    feed(full, present(fresh, changed));
    for (int r = 0; r < kScreenRows; ++r) EXPECT_EQ(t.text(r), full.text(r)) << r;
    expect_same_looks(t, full, "after");
  }
}

// A terminal that erases in its default colours (GNU screen) gets every
// blank written, on the first picture and after: the picture stays black.
TEST(TermOutput, WithoutBceBlanksAreWritten) {
  Screen s;
  s.text(0, 0, "KANATUNE");
  s.text(4, 0, "a long line of text that ends here");
  TermPresenter p = presenter(false, true);
  p.erases_in_colour = false;
  ModelTerminal t(ModelTerminal::Kind{false, true, false});
  feed(t, present(p, s));
  s.text(4, 0, std::string(34, ' '));
  s.text(0, 0, std::string(8, ' '));
  const std::string out = present(p, s);
  EXPECT_EQ(out.find("\x1b[K"), std::string::npos) << testing::PrintToString(out);
  EXPECT_EQ(out.find('X'), std::string::npos) << testing::PrintToString(out);
  feed(t, out);
  for (int r = 0; r < kScreenRows; ++r) {
    EXPECT_EQ(t.text(r), pad("", 0)) << r;
    for (int c = 0; c < kScreenColumns; ++c) ASSERT_EQ(t.at(r, c).style.bg, 0) << r << "," << c;
  }
}

TEST(TermOutput, WhichTerminalsEraseInColour) {
  const struct {
    const char* term;
    const char* sty;
    const char* tmux;
    bool bce;
  } cases[] = {
      {"xterm-256color", nullptr, nullptr, true},
      {"mlterm", nullptr, nullptr, true},
      {"tmux-256color", nullptr, "/tmp/tmux-0/default,1,0", true},
      {"screen", nullptr, "/tmp/tmux-0/default,1,0", true},  // tmux's old default TERM
      {"screen", nullptr, nullptr, false},
      {"screen.xterm-256color", nullptr, nullptr, false},
      {"xterm", "1234.pts-0.host", nullptr, false},  // TERM set anew inside screen
      {"screen", "1234.pts-0.host", "/tmp/tmux-0/default,1,0", false},  // one inside the other
      {nullptr, nullptr, nullptr, true},
      {"xterm", "", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(term_erases_in_colour(c.term, c.sty, c.tmux), c.bce)
        << (c.term ? c.term : "(none)") << " " << (c.sty ? c.sty : "-") << " " << (c.tmux ? c.tmux : "-");
  }
}

// A blank written after reverse text takes off the reverse only: its
// colour does not show.
TEST(TermOutput, ABlankAfterReverseTextTakesOffOnlyTheReverse) {
  Screen s;
  s.text(5, 0, "RX", 0xC5);
  TermPresenter p = presenter(false, true);
  ModelTerminal t(false);
  feed(t, present(p, s));
  s.put(5, 1, ' ', 0xC1);
  s.frame.cursor_visible = false;
  const std::string out = present(p, s);
  EXPECT_NE(out.find("\x1b[27m "), std::string::npos) << testing::PrintToString(out);
  feed(t, out);
  EXPECT_EQ(t.text(5), pad("R", 1));
  EXPECT_FALSE(t.at(5, 1).style.reverse);
  EXPECT_EQ(t.at(5, 1).style.bg, 0);
}

TEST(TermOutput, InvalidateRedrawsEverything) {
  Screen s;
  s.text(10, 10, "keep");
  TermPresenter p = presenter(false);
  present(p, s);
  term_invalidate(p);
  ModelTerminal t(false);  // a terminal that lost its picture
  feed(t, present(p, s));
  EXPECT_EQ(t.text(10).substr(10, 4), "keep");
}

TEST(TermOutput, OtherCharsets) {
  Screen s;
  s.put_double(0, 0, kHiraganaA);
  s.put(0, 2, static_cast<char>(0xB1));
  for (auto [charset, bytes] : {std::pair{TermCharset::shift_jis, std::string("\x82\xa0\xb1")},
                                std::pair{TermCharset::euc_jp, std::string("\xa4\xa2\x8e\xb1")}}) {
    TermPresenter p = presenter(true);
    p.charset = charset;
    EXPECT_NE(present(p, s).find(bytes), std::string::npos);
  }
}

TEST(TermOutput, WideTable) {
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

// Every character of Windows-31J is wide for term_is_wide exactly where the
// C library's wcwidth makes it two columns.
TEST(TermOutput, WideAgreesWithTheCLibrary) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  ASSERT_NE(utf8, static_cast<locale_t>(nullptr));
  const locale_t old = uselocale(utf8);
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const uint32_t c = sjis_to_unicode(static_cast<uint16_t>(lead << 8 | trail));
      if (c == 0 || (c >= 0xE000 && c <= 0xF8FF)) continue;  // none, or user-defined
      EXPECT_EQ(term_is_wide(c), wcwidth(static_cast<wchar_t>(c)) == 2) << std::hex << c;
    }
  }
  uselocale(old);
  freelocale(utf8);
}

}  // namespace
