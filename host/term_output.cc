#include "host/term_output.h"

#include <cstdio>

#include "host/cell_text.h"
#include "text/line_chars.h"
#include "text/sjis_codec.h"

namespace {

constexpr uint8_t kLookBlank = 0x07;  // a blank that shows only the background
constexpr uint32_t kGeta = 0x3013;    // stands for a code without a character

TermGlyph blank() { return TermGlyph{' ', TermGlyph::narrow, kLookBlank}; }

bool visible(uint8_t attr) { return attr & 0x01; }

// A blank shows neither colour nor blink: one look for all of them, so
// that a colour change alone on blanks writes nothing.
uint8_t blank_look(uint8_t look) {
  return (look & (kLookUnderline | kLookReverse)) ? look : kLookBlank;
}

TermGlyph make(TermGlyph::Kind kind, uint32_t code_point, uint8_t attr) {
  if (!visible(attr)) return blank();
  if (code_point == ' ') return TermGlyph{' ', TermGlyph::narrow, blank_look(term_look(attr))};
  return TermGlyph{code_point, kind, term_look(attr)};
}

// The two one-column pieces of a line character drawn by narrow glyphs:
// corners at the outer side, a vertical line at the side nearer the screen
// edge so that box sides meet the corners.
void line_pieces(LineRole role, int col, uint32_t& left, uint32_t& right) {
  switch (role) {
    case LineRole::horizontal: left = 0x2500; right = 0x2500; return;
    case LineRole::top_left: left = 0x250C; right = 0x2500; return;
    case LineRole::top_right: left = 0x2500; right = 0x2510; return;
    case LineRole::bottom_left: left = 0x2514; right = 0x2500; return;
    case LineRole::bottom_right: left = 0x2500; right = 0x2518; return;
    case LineRole::vertical:
      if (col < kScreenColumns / 2) {
        left = 0x2502;
        right = ' ';
      } else {
        left = ' ';
        right = 0x2502;
      }
      return;
    case LineRole::none: break;
  }
  left = right = ' ';
}

bool is_two_columns(TermGlyph::Kind kind) {
  return kind == TermGlyph::wide || kind == TermGlyph::wide_guess;
}

void append_number(std::string& out, int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", n);
  out += buf;
}

void cursor_to(std::string& out, int row, int col) {
  out += "\033[";
  append_number(out, row + 1);
  out += ';';
  append_number(out, col + 1);
  out += 'H';
}

void column_to(std::string& out, int col) {
  out += "\033[";
  append_number(out, col + 1);
  out += 'G';
}

// Writes the glyphs and keeps track of where the terminal cursor is. After a
// glyph whose width is a guess the cursor column is where it should be only
// if the guess was right, so the next glyph is placed explicitly, except in
// a run of such glyphs.
struct Writer {
  TermPresenter& p;
  std::string& out;
  bool guessed = false;          // the cursor column is a guess
  bool narrow_guessed = false;   // ... made by a narrow_guess glyph

  void move_to(int row, int col, TermGlyph::Kind next) {
    if (p.row == row && p.col == col &&
        (!guessed || (narrow_guessed && next == TermGlyph::narrow_guess))) {
      return;
    }
    if (p.row == row && p.col >= 0) {
      column_to(out, col);
    } else {
      cursor_to(out, row, col);
    }
    p.row = row;
    p.col = col;
    guessed = false;
    narrow_guessed = false;
  }

  void set_look(const TermGlyph& g) {
    if (g.look == p.sgr) return;
    // A plain blank looks the same in any look without underline and reverse.
    if (g.code_point == ' ' && g.look == kLookBlank && p.sgr >= 0 &&
        !(p.sgr & (kLookUnderline | kLookReverse))) {
      return;
    }
    out += term_sgr(g.look);
    p.sgr = g.look;
  }

  void encode(uint32_t code_point, uint32_t fallback) {
    if (term_encode(p.charset, code_point, out)) return;
    if (!term_encode(p.charset, fallback, out)) out += fallback == kGeta ? "  " : " ";
  }

  // The cursor is past the last column: the terminal holds a pending wrap.
  void advance(int row, int col, TermGlyph::Kind kind) {
    const bool guess = kind == TermGlyph::narrow_guess || kind == TermGlyph::wide_guess;
    p.row = row;
    p.col = col < kScreenColumns ? col : -1;
    guessed = guess && p.col >= 0;
    narrow_guessed = guessed && kind == TermGlyph::narrow_guess;
    if (guess && col >= kScreenColumns) p.row = -1;  // a wider glyph may have wrapped
  }

  void write(int row, int col, const TermGlyph& g) {
    move_to(row, col, g.kind);
    set_look(g);
    switch (g.kind) {
      case TermGlyph::narrow:
        encode(g.code_point, '?');
        advance(row, col + 1, g.kind);
        return;
      case TermGlyph::narrow_guess:
        encode(g.code_point, ' ');
        advance(row, col + 1, g.kind);
        return;
      case TermGlyph::wide:
        encode(g.code_point, kGeta);
        advance(row, col + 2, g.kind);
        return;
      case TermGlyph::wide_guess:
        // Blank both columns first: drawn narrow, the glyph leaves the
        // right one blank; drawn wide, it covers both.
        out += "  ";
        column_to(out, col);
        encode(g.code_point, kGeta);
        advance(row, col + 2, g.kind);
        return;
      case TermGlyph::unknown:
      case TermGlyph::continuation:
        return;
    }
  }
};

}  // namespace

void term_frame_from_vram(TermFrame& frame) {
  for (int i = 0; i < kScreenCells; ++i) {
    frame.text[i] = vram_text(i);
    frame.attr[i] = vram_attr(i);
  }
}

uint8_t term_look(uint8_t attr) {
  const int g = (attr >> 7) & 1, r = (attr >> 6) & 1, b = (attr >> 5) & 1;
  uint8_t look = static_cast<uint8_t>(r | (g << 1) | (b << 2));
  if (attr & 0x08) look |= kLookUnderline;
  if (attr & 0x02) look |= kLookBlink;
  if (attr & 0x04) look |= kLookReverse;
  return look;
}

std::string term_sgr(uint8_t look) {
  // Bright colours on black: the PC-9801's colours are all bright, and its
  // background is black whatever the terminal's theme.
  std::string s = "\033[0;";
  const int colour = look & 0x07;
  append_number(s, colour == 0 ? 30 : 90 + colour);
  s += ";40";
  if (look & kLookUnderline) s += ";4";
  if (look & kLookBlink) s += ";5";
  if (look & kLookReverse) s += ";7";
  s += 'm';
  return s;
}

bool term_is_wide(uint32_t c) {
  if (c < 0x1100) return false;
  if (c <= 0x115F) return true;
  if (c >= 0x2E80 && c <= 0x303E) return true;
  if (c >= 0x3041 && c <= 0x33FF) return c != 0x3099 && c != 0x309A;  // combining marks
  if (c >= 0x3400 && c <= 0x4DBF) return true;
  if (c >= 0x4E00 && c <= 0x9FFF) return true;
  if (c >= 0xA000 && c <= 0xA4CF) return true;
  if (c >= 0xAC00 && c <= 0xD7A3) return true;
  if (c >= 0xF900 && c <= 0xFAFF) return true;
  if (c >= 0xFE30 && c <= 0xFE4F) return true;
  if (c >= 0xFF01 && c <= 0xFF60) return true;
  if (c >= 0xFFE0 && c <= 0xFFE6) return true;
  if (c >= 0x20000 && c <= 0x3FFFD) return true;
  return false;
}

void term_layout_row(const TermPresenter& p, const TermFrame& frame, int row,
                     TermGlyph (&glyphs)[kScreenColumns]) {
  const uint16_t* text = frame.text + row * kScreenColumns;
  const uint8_t* attr = frame.attr + row * kScreenColumns;
  for (int c = 0; c < kScreenColumns;) {
    const uint16_t word = text[c];
    if (!is_double_byte_word(word)) {
      const uint32_t cp = single_byte_to_unicode(static_cast<uint8_t>(word));
      glyphs[c] = make(TermGlyph::narrow, cp ? cp : ' ', attr[c]);
      ++c;
      continue;
    }
    if (is_right_half(word)) {  // its left half was overwritten
      glyphs[c] = make(TermGlyph::narrow, ' ', attr[c]);
      ++c;
      continue;
    }
    const bool paired = c + 1 < kScreenColumns && text[c + 1] == (word | 0x8000);
    const uint16_t sjis = word_to_sjis(word);
    const LineRole role = line_role(sjis);
    if (role != LineRole::none && !p.ambiguous_wide) {
      uint32_t left, right;
      line_pieces(role, c, left, right);
      glyphs[c] = make(TermGlyph::narrow_guess, left, attr[c]);
      if (paired) glyphs[c + 1] = make(TermGlyph::narrow_guess, right, attr[c + 1]);
      c += paired ? 2 : 1;
      continue;
    }
    uint32_t cp = role != LineRole::none ? line_glyph(role) : sjis_to_unicode(sjis);
    if (cp == 0) cp = kGeta;
    const bool wide = term_is_wide(cp);
    if (!paired) {
      // Without its right half it may only take one column.
      glyphs[c] = (!wide && !p.ambiguous_wide) ? make(TermGlyph::narrow_guess, cp, attr[c])
                                               : make(TermGlyph::narrow, ' ', attr[c]);
      ++c;
      continue;
    }
    if (!visible(attr[c])) {
      glyphs[c] = blank();
      glyphs[c + 1] = blank();
    } else {
      glyphs[c] = make(wide ? TermGlyph::wide : TermGlyph::wide_guess, cp, attr[c]);
      glyphs[c + 1] = TermGlyph{0, TermGlyph::continuation, glyphs[c].look};
    }
    c += 2;
  }
}

void term_invalidate(TermPresenter& p) { p.valid = false; }

void term_present(TermPresenter& p, const TermFrame& frame, std::string& out) {
  std::string body;
  if (!p.valid) {
    body += "\033[0m\033[H\033[2J";
    for (auto& r : p.shown) {
      for (auto& g : r) g = TermGlyph{};
    }
    p.sgr = -1;
    p.row = 0;
    p.col = 0;
    p.valid = true;
  }
  Writer w{p, body};
  for (int row = 0; row < kScreenRows; ++row) {
    TermGlyph want[kScreenColumns];
    term_layout_row(p, frame, row, want);
    bool dirty[kScreenColumns];
    for (int c = 0; c < kScreenColumns; ++c) dirty[c] = !(want[c] == p.shown[row][c]);
    for (int c = 1; c < kScreenColumns; ++c) {
      if (dirty[c] && want[c].kind == TermGlyph::continuation) dirty[c - 1] = true;
    }
    for (int c = 0; c < kScreenColumns; ++c) {
      if (!dirty[c] || want[c].kind == TermGlyph::continuation) continue;
      w.write(row, c, want[c]);
      p.shown[row][c] = want[c];
      if (is_two_columns(want[c].kind)) p.shown[row][c + 1] = want[c + 1];
    }
  }
  if (!body.empty() && p.cursor_shown != 0) {
    out += "\033[?25l";  // no cursor flying over the picture
    p.cursor_shown = 0;
  }
  out += body;
  if (frame.cursor_visible) {
    const int row = frame.cursor_row < 0 ? 0 : (frame.cursor_row >= kScreenRows ? kScreenRows - 1 : frame.cursor_row);
    const int col = frame.cursor_col < 0 ? 0 : (frame.cursor_col >= kScreenColumns ? kScreenColumns - 1 : frame.cursor_col);
    if (p.row != row || p.col != col || w.guessed) {
      cursor_to(out, row, col);
      p.row = row;
      p.col = col;
    }
    if (p.cursor_shown != 1) {
      out += "\033[?25h";
      p.cursor_shown = 1;
    }
  } else {
    // Left after a glyph of guessed width, the cursor column is not known:
    // the next present must not write there without placing it.
    if (w.guessed) p.col = -1;
    if (p.cursor_shown != 0) {
      out += "\033[?25l";
      p.cursor_shown = 0;
    }
  }
}

void term_present_too_small(TermPresenter& p, int width, int height, std::string& out) {
  out += "\033[0m\033[H\033[2J";
  out += "kanatune needs an 80x25 terminal (now ";
  append_number(out, width);
  out += 'x';
  append_number(out, height);
  out += ")";
  if (p.cursor_shown != 1) out += "\033[?25h";
  p.cursor_shown = 1;
  p.valid = false;
  p.sgr = -1;
  p.row = -1;
  p.col = -1;
}
