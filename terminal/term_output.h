// The screen presenter: brings a terminal that shows one picture of the
// 80 x 25 cells to show another, writing only what differs and moving the
// cursor the shortest way. Pure: it appends the escape sequences (xterm's)
// to a buffer and keeps, as a shadow, what the terminal shows.
#ifndef KANATUNE_TERMINAL_TERM_OUTPUT_H_
#define KANATUNE_TERMINAL_TERM_OUTPUT_H_

#include <cstdint>
#include <string>

#include "terminal/term_charset.h"
#include "machine/console_state.h"
#include "machine/vram.h"

// What is to be shown: the cells and the console cursor.
struct TermFrame {
  uint16_t text[kScreenCells] = {};
  uint8_t attr[kScreenCells] = {};
  bool cursor_visible = true;
  // The line editor waits: the cursor takes a shape that leaves the colours
  // of its cell visible.
  bool cursor_editing = false;
  int cursor_row = 0;
  int cursor_col = 0;
};

// The frame as the VRAM holds it now (the cursor is left as it was).
void term_frame_from_vram(TermFrame& frame);

// What one terminal column shows.
struct TermGlyph {
  enum Kind : uint8_t {
    unknown,       // not known (before the first picture)
    narrow,        // one column, in every terminal
    wide,          // two columns, in every terminal
    wide_guess,    // two columns in all, however the terminal draws it
    continuation,  // the right column of a two-column glyph
  };
  uint32_t code_point = 0;
  Kind kind = unknown;
  uint8_t look = 0;  // see term_look
  bool operator==(const TermGlyph&) const = default;
};

// The terminal's look of a cell attribute: colour index of the ANSI palette
// (bits 0..2), underline 0x08, blink 0x10, reverse 0x20.
constexpr uint8_t kLookUnderline = 0x08;
constexpr uint8_t kLookBlink = 0x10;
constexpr uint8_t kLookReverse = 0x20;
uint8_t term_look(uint8_t attr);
// The SGR sequence that sets a look from any state.
std::string term_sgr(uint8_t look);

// Whether the terminals agree to draw a code point two columns wide (East
// Asian Wide and Fullwidth); the Ambiguous ones are not.
bool term_is_wide(uint32_t code_point);

// DECSCUSR: the cursor shape while the line editor waits, steady bar.
constexpr int kEditingCursorShape = 6;
// The DECSCUSR sequence for a shape (0: the terminal's default).
std::string term_cursor_shape(int shape);

struct TermPresenter {
  TermCharset charset = TermCharset::utf8;
  // How the terminal draws East Asian Ambiguous characters, and whether it
  // told (answered the probe at start-up); until it tells, the width of
  // each such glyph is a guess that the output must survive either way.
  bool ambiguous_wide = false;
  bool ambiguous_known = false;
  // The user's own cursor shape (DECSCUSR), 0 when not known: the
  // terminal's default.
  int user_cursor_shape = 0;
  // Whether the terminal fills erased cells with the background colour
  // (BCE); where it does not, blanks are written, never erased.
  bool erases_in_colour = true;

  // The shadow.
  TermGlyph shown[kScreenRows][kScreenColumns];
  bool valid = false;       // false: clear and draw everything
  int sgr = -1;             // look the terminal draws with, -1 unknown
  int row = -1, col = -1;   // terminal cursor, -1 unknown
  int cursor_shown = -1;    // 1 shown, 0 hidden, -1 unknown
  bool editing_shape = false;  // the cursor has the editing shape

  // The frame rows the shadow was last brought to, and how the ambiguous
  // widths were taken then: a row whose cells did not change since needs
  // no layout and no comparison (a key mostly changes a row or two).
  uint16_t laid_text[kScreenCells] = {};
  uint8_t laid_attr[kScreenCells] = {};
  bool laid = false;
  bool laid_ambiguous_wide = false;
  bool laid_ambiguous_known = false;
};

// The glyphs of one row of the frame.
void term_layout_row(const TermPresenter& presenter, const TermFrame& frame, int row,
                     TermGlyph (&glyphs)[kScreenColumns]);

// Appends what turns the terminal's picture into the frame's, then places
// the cursor, gives it its shape and shows or hides it.
void term_present(TermPresenter& presenter, const TermFrame& frame, std::string& out);

// The screen as the VRAM and the console cursor have it now: frame taken
// afresh and presented into out, unless neither changed since the present
// whose VRAM generation *presented holds. The line editor's cursor shape
// only where the cursor shows.
void term_present_console(TermPresenter& presenter, TermFrame& frame, uint32_t* presented,
                          const ConsoleState& console, bool editing, std::string& out);

// The next present clears the terminal and draws every cell.
void term_invalidate(TermPresenter& presenter);

// The terminal was given back (a stop) and is taken again: besides the
// picture it has lost the look, the cursor's place, visibility and shape.
void term_after_leave(TermPresenter& presenter);

// What gives the terminal back the user's cursor shape, empty when the
// program has not changed it.
std::string term_user_cursor(const TermPresenter& presenter);

// Replaces the picture with the notice that the window is too small: its
// lines, in the terminal's character set.
void term_present_too_small(TermPresenter& presenter, const std::string& first, const std::string& second,
                            std::string& out);

// Whether the terminal that the environment names erases in the
// background colour: all that emulate xterm and tmux do, GNU screen does
// not by default (defbce off) and cannot be asked. Inside tmux TERM may say
// screen; STY says GNU screen is somewhere in between.
bool term_erases_in_colour(const char* term, const char* sty, const char* tmux);

#endif  // KANATUNE_TERMINAL_TERM_OUTPUT_H_
