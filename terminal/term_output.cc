#include "terminal/term_output.h"

#include <charconv>
#include <cstring>

#include "machine/cell_text.h"
#include "text/line_chars.h"
#include "text/sjis_codec.h"

namespace {

constexpr uint8_t kLookBlank = 0x07;  // a blank that shows only the background
constexpr int kLookDefault = 0x100;   // the terminal's own colours, after SGR 0
// A blank in the terminal's default background, as a terminal without BCE
// clears: no look of a cell has this bit, so every blank is written over it.
constexpr uint8_t kLookDefaultBlank = 0x40;
constexpr uint32_t kGeta = 0x3013;    // stands for a code without a character
// Farther than this a move is never cheaper written as the cells between.
constexpr int kRewriteColumns = 4;
// A change that costs more may cost less as a full draw.
constexpr size_t kFullDrawWorth = 256;
// A row's change that costs more may cost less on a blank row.
constexpr size_t kRowAnewWorth = 12;

TermGlyph blank() { return TermGlyph{' ', TermGlyph::narrow, kLookBlank}; }

bool visible(uint8_t attr) { return attr & 0x01; }

// A blank shows neither colour nor blink: one look for all of them, so
// that a colour change alone on blanks writes nothing.
uint8_t blank_look(uint8_t look) {
  return (look & (kLookUnderline | kLookReverse)) ? look : kLookBlank;
}

bool plain_blank(const TermGlyph& g) { return g.code_point == ' ' && g.look == kLookBlank; }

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
    case LineRole::grid:  // before the cell it separates, wherever it stands
      left = 0x2502;
      right = ' ';
      return;
    case LineRole::vertical:  // flush with the frame's corners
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

// The same pieces in ASCII, one column in every terminal: drawn before the
// terminal has told how wide it draws the line characters.
void ascii_pieces(LineRole role, int col, uint32_t& left, uint32_t& right) {
  line_pieces(role, col, left, right);
  for (uint32_t* piece : {&left, &right}) {
    if (*piece == 0x2500) *piece = '-';
    else if (*piece == 0x2502) *piece = '|';
    else if (*piece != ' ') *piece = '+';
  }
}

// The halfwidth form of an ambiguous character, one column in every
// terminal; 0 where it has none.
uint32_t halfwidth_form(uint32_t cp) {
  switch (cp) {
    case 0x2502: return 0xFFE8;
    case 0x2190: return 0xFFE9;
    case 0x2191: return 0xFFEA;
    case 0x2192: return 0xFFEB;
    case 0x2193: return 0xFFEC;
    case 0x25A0: return 0xFFED;
    case 0x25CB: return 0xFFEE;
    default: return 0;
  }
}

bool is_two_columns(TermGlyph::Kind kind) {
  return kind == TermGlyph::wide || kind == TermGlyph::wide_guess;
}

void append_number(std::string& out, int n) {
  char buf[16];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

// CSI n final, the parameter left out where it is 1.
std::string csi_count(int n, char final_byte) {
  std::string s = "\033[";
  if (n != 1) append_number(s, n);
  s += final_byte;
  return s;
}

std::string cursor_to(int row, int col) {
  std::string s = "\033[";
  if (row > 0) append_number(s, row + 1);
  if (col > 0) {
    s += ';';
    append_number(s, col + 1);
  }
  s += 'H';
  return s;
}

void keep_shorter(std::string& best, std::string candidate) {
  if (candidate.size() < best.size()) best = std::move(candidate);
}

// SGR parameters of a look's colour, underline, blink and reverse.
std::string colour_param(uint8_t look) {
  // Bright colours on black: the PC-9801's colours are all bright, and its
  // background is black whatever the terminal's theme.
  const int colour = look & 0x07;
  std::string s;
  append_number(s, colour == 0 ? 30 : 90 + colour);
  return s;
}

std::string look_params(uint8_t look) {
  std::string s = colour_param(look) + ";40";
  if (look & kLookUnderline) s += ";4";
  if (look & kLookBlink) s += ";5";
  if (look & kLookReverse) s += ";7";
  return s;
}

// The shortest SGR from the look the terminal has (or kLookDefault, or -1
// for not known) to another.
std::string sgr_change(int from, uint8_t to) {
  if (from < 0) return term_sgr(to);
  if (from == kLookDefault) return "\033[" + look_params(to) + "m";
  std::string delta;
  auto add = [&](const std::string& param) {
    if (!delta.empty()) delta += ';';
    delta += param;
  };
  const auto old_look = static_cast<uint8_t>(from);
  if ((old_look & 0x07) != (to & 0x07)) add(colour_param(to));
  if ((old_look ^ to) & kLookUnderline) add(to & kLookUnderline ? "4" : "24");
  if ((old_look ^ to) & kLookBlink) add(to & kLookBlink ? "5" : "25");
  if ((old_look ^ to) & kLookReverse) add(to & kLookReverse ? "7" : "27");
  std::string best = term_sgr(to);
  keep_shorter(best, "\033[" + delta + "m");
  return best;
}

// Writes the glyphs and keeps track of where the terminal cursor is. After a
// glyph whose width is a guess the cursor column is where it should be only
// if the guess was right, so the next glyph is placed explicitly.
struct Writer {
  TermPresenter& p;
  std::string& out;
  bool guessed = false;  // the cursor column is a guess
  int first_row = -1, last_row = -1;

  // The bytes of a glyph, a fallback where the terminal's set lacks it.
  std::string bytes_of(const TermGlyph& g) const {
    std::string s;
    const uint32_t fallback = is_two_columns(g.kind) ? kGeta : (g.kind == TermGlyph::narrow ? '?' : ' ');
    if (!term_encode(p.charset, g.code_point, s) && !term_encode(p.charset, fallback, s)) {
      s = fallback == kGeta ? "  " : " ";
    }
    return s;
  }

  // The cells from from to to (exclusive) of a row written again as the
  // terminal shows them, which moves the cursor there; empty when they
  // cannot be: a width not known, or another look than the terminal's.
  std::string rewrite(int row, int from, int to) const {
    if (to - from > kRewriteColumns || p.sgr < 0 || p.sgr == kLookDefault) return {};
    std::string s;
    for (int c = from; c < to;) {
      const TermGlyph& g = p.shown[row][c];
      const bool same_look = g.look == p.sgr ||
                             (plain_blank(g) && !(p.sgr & (kLookUnderline | kLookReverse)));
      if (!same_look) return {};
      if (g.kind == TermGlyph::narrow) {
        c += 1;
      } else if (g.kind == TermGlyph::wide && c + 2 <= to) {
        c += 2;
      } else {
        return {};
      }
      s += bytes_of(g);
    }
    return s;
  }

  // Along a row from a known column.
  void horizontal(int row, int from, int to, const std::string& prefix, std::string& best) const {
    if (from == to) return keep_shorter(best, prefix);
    if (to == 0) keep_shorter(best, prefix + "\r");
    keep_shorter(best, prefix + csi_count(to + 1, 'G'));
    if (to > from) {
      keep_shorter(best, prefix + csi_count(to - from, 'C'));
      const std::string cells = rewrite(row, from, to);
      if (!cells.empty()) keep_shorter(best, prefix + cells);
    } else {
      if (from - to <= 3) keep_shorter(best, prefix + std::string(static_cast<size_t>(from - to), '\b'));
      keep_shorter(best, prefix + csi_count(from - to, 'D'));
    }
  }

  // The shortest way from the cursor to the cell: an absolute move, or
  // relative moves from a place known for sure.
  std::string way_to(int row, int col) const {
    std::string best = cursor_to(row, col);
    if (p.row < 0) return best;
    const bool col_known = p.col >= 0 && !guessed;
    // Up or down keeps the column; a column not known is found by CR first.
    for (int start = 0; start < 2; ++start) {
      if (start == 0 && !col_known) continue;
      const int from = start == 0 ? p.col : 0;
      std::string s = start == 0 ? "" : "\r";
      if (row > p.row) {
        std::string down = csi_count(row - p.row, 'B');
        if (row - p.row < static_cast<int>(down.size())) down.assign(static_cast<size_t>(row - p.row), '\n');
        s += down;
      } else if (row < p.row) {
        s += csi_count(p.row - row, 'A');
      }
      horizontal(row, from, col, s, best);
    }
    if (!col_known && p.row == row) keep_shorter(best, csi_count(col + 1, 'G'));
    return best;
  }

  void move_to(int row, int col) {
    if (p.row == row && p.col == col && !guessed) return;
    out += way_to(row, col);
    p.row = row;
    p.col = col;
    guessed = false;
  }

  void set_look(const TermGlyph& g) {
    if (g.look == p.sgr) return;
    // A plain blank looks the same in any look without underline and
    // reverse: from another, only those are taken off, the colour stays.
    if (plain_blank(g) && p.sgr >= 0 && p.sgr != kLookDefault) {
      const auto plain = static_cast<uint8_t>(p.sgr & ~(kLookUnderline | kLookReverse));
      if (plain != p.sgr) {
        out += sgr_change(p.sgr, plain);
        p.sgr = plain;
      }
      return;
    }
    out += sgr_change(p.sgr, g.look);
    p.sgr = g.look;
  }

  // The cursor is past the last column: the terminal holds a pending wrap.
  void advance(int row, int col, TermGlyph::Kind kind) {
    const bool guess = kind == TermGlyph::wide_guess;
    p.row = row;
    p.col = col < kScreenColumns ? col : -1;
    guessed = guess && p.col >= 0;
  }

  // Erases from the cell on with seq (EL or ECH), in a look whose
  // background is the blanks': the cursor stays.
  void erase(int row, int col, const std::string& seq) {
    if (first_row < 0) first_row = row;
    last_row = row;
    move_to(row, col);
    set_look(blank());
    out += seq;
  }

  // Takes the row out and puts a blank one in (DL, IL): no cell of it is
  // erased, so double-width glyphs go whole in every terminal. Where only
  // blank rows are below, those moving up are enough. Some terminals put
  // the cursor in the first column then, others leave it: it goes there
  // first.
  void blank_row(int row) {
    if (first_row < 0) first_row = row;
    last_row = row;
    move_to(row, 0);
    set_look(blank());
    bool blank_below = true;
    for (int r = row + 1; r < kScreenRows && blank_below; ++r) {
      for (const TermGlyph& g : p.shown[r]) blank_below = blank_below && plain_blank(g);
    }
    out += blank_below ? "\033[M" : "\033[M\033[L";
    p.col = 0;
    for (auto& g : p.shown[row]) g = blank();
  }

  void write(int row, int col, const TermGlyph& g) {
    if (first_row < 0) first_row = row;
    last_row = row;
    move_to(row, col);
    set_look(g);
    switch (g.kind) {
      case TermGlyph::narrow:
        out += bytes_of(g);
        advance(row, col + 1, g.kind);
        return;
      case TermGlyph::wide:
        out += bytes_of(g);
        advance(row, col + 2, g.kind);
        return;
      case TermGlyph::wide_guess:
        // Blank both columns first: drawn narrow, the glyph leaves the
        // right one blank; drawn wide, it covers both.
        out += "  ";
        out += csi_count(col + 1, 'G');
        out += bytes_of(g);
        advance(row, col + 2, g.kind);
        return;
      case TermGlyph::unknown:
      case TermGlyph::continuation:
        return;
    }
  }
};

bool double_width_part(const TermGlyph& g) {
  return is_two_columns(g.kind) || g.kind == TermGlyph::continuation;
}

// Where an erase from the cell on may end, at most at limit: before any
// cell of a double-width glyph, and not right next to one, on the
// terminal (shown) or about to be drawn (want); from itself where the cell
// before is one.
int erasable_end(const TermGlyph (&shown)[kScreenColumns], const TermGlyph (&want)[kScreenColumns],
                 int from, int limit) {
  auto wide_at = [&](int c) {
    return c >= 0 && c < kScreenColumns && (double_width_part(shown[c]) || double_width_part(want[c]));
  };
  if (wide_at(from - 1)) return from;
  int end = from;
  while (end < limit && !wide_at(end)) ++end;
  if (end < kScreenColumns && wide_at(end)) --end;
  return end < from ? from : end;
}

void forget_terminal(TermPresenter& p) {
  p.valid = false;
  p.laid = false;
  p.sgr = -1;
  p.row = -1;
  p.col = -1;
}

}  // namespace

void term_frame_from_vram(TermFrame& frame) { vram_copy(frame.text, frame.attr); }

uint8_t term_look(uint8_t attr) {
  const int g = (attr >> 7) & 1, r = (attr >> 6) & 1, b = (attr >> 5) & 1;
  uint8_t look = static_cast<uint8_t>(r | (g << 1) | (b << 2));
  if (attr & 0x08) look |= kLookUnderline;
  if (attr & 0x02) look |= kLookBlink;
  if (attr & 0x04) look |= kLookReverse;
  return look;
}

std::string term_sgr(uint8_t look) { return "\033[0;" + look_params(look) + "m"; }

std::string term_cursor_shape(int shape) {
  std::string s = "\033[";
  if (shape != 0) append_number(s, shape);  // 0 is the parameter left out
  s += " q";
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
  // Told by the terminal how it draws the ambiguous ones, their widths are
  // known; until then each is drawn so that either width gives the same
  // picture: in a two-column slot blanked first, or by a stand-in that is
  // one column everywhere.
  const TermGlyph::Kind two_columns = p.ambiguous_known ? TermGlyph::wide : TermGlyph::wide_guess;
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
      (p.ambiguous_known ? line_pieces : ascii_pieces)(role, c, left, right);
      glyphs[c] = make(TermGlyph::narrow, left, attr[c]);
      if (paired) glyphs[c + 1] = make(TermGlyph::narrow, right, attr[c + 1]);
      c += paired ? 2 : 1;
      continue;
    }
    uint32_t cp = role != LineRole::none ? line_glyph(role) : sjis_to_unicode(sjis);
    if (cp == 0) cp = kGeta;
    const bool wide = term_is_wide(cp);
    if (!paired) {
      // Without its right half it may only take one column.
      uint32_t one = ' ';
      if (!wide && !p.ambiguous_wide) one = p.ambiguous_known ? cp : halfwidth_form(cp);
      glyphs[c] = make(TermGlyph::narrow, one ? one : ' ', attr[c]);
      ++c;
      continue;
    }
    if (!visible(attr[c])) {
      glyphs[c] = blank();
      glyphs[c + 1] = blank();
    } else if (!wide && p.ambiguous_known && !p.ambiguous_wide) {
      // One column for the glyph, the other blank in its look.
      glyphs[c] = make(TermGlyph::narrow, cp, attr[c]);
      glyphs[c + 1] = make(TermGlyph::narrow, ' ', attr[c + 1]);
    } else {
      glyphs[c] = make(wide ? TermGlyph::wide : two_columns, cp, attr[c]);
      glyphs[c + 1] = TermGlyph{0, TermGlyph::continuation, glyphs[c].look};
    }
    c += 2;
  }
}

void term_present_console(TermPresenter& p, TermFrame& frame, uint32_t* presented,
                          const ConsoleState& console, bool editing, std::string& out) {
  editing = editing && console.cursor_visible;
  const uint32_t generation = vram_generation();
  if (p.valid && generation == *presented && console.cursor_visible == frame.cursor_visible &&
      editing == frame.cursor_editing && console.cursor_row == frame.cursor_row &&
      console.cursor_col == frame.cursor_col) {
    return;
  }
  term_frame_from_vram(frame);
  frame.cursor_visible = console.cursor_visible;
  frame.cursor_editing = editing;
  frame.cursor_row = console.cursor_row;
  frame.cursor_col = console.cursor_col;
  term_present(p, frame, out);
  *presented = generation;
}

void term_invalidate(TermPresenter& p) { forget_terminal(p); }

void term_after_leave(TermPresenter& p) {
  forget_terminal(p);
  p.cursor_shown = 1;
  p.editing_shape = false;
}

std::string term_user_cursor(const TermPresenter& p) {
  return p.editing_shape ? term_cursor_shape(p.user_cursor_shape) : std::string();
}

namespace {

// Brings one row of the terminal to the glyphs.
void draw_row(Writer& w, int row, const TermGlyph (&want)[kScreenColumns]) {
  bool dirty[kScreenColumns];
  for (int c = 0; c < kScreenColumns; ++c) dirty[c] = !(want[c] == w.p.shown[row][c]);
  for (int c = 1; c < kScreenColumns; ++c) {
    if (dirty[c] && want[c].kind == TermGlyph::continuation) dirty[c - 1] = true;
  }
  for (int c = 0; c < kScreenColumns; ++c) {
    if (!dirty[c] || want[c].kind == TermGlyph::continuation) continue;
    if (plain_blank(want[c]) && w.p.erases_in_colour) {
      // A run of blanks is erased where that is shorter than writing
      // it: to the end of the row when the row is blank from here on,
      // else as many cells, with the move past them that writing saves.
      // Never beside or over a double-width glyph: terminals differ
      // there (mlterm leaves pieces of it), so those cells are written.
      int end = c;
      while (end < kScreenColumns && dirty[end] && plain_blank(want[end])) ++end;
      int blank_to = end;
      while (blank_to < kScreenColumns && plain_blank(want[blank_to])) ++blank_to;
      const int erasable = erasable_end(w.p.shown[row], want, c, blank_to);
      const bool to_row_end = erasable == kScreenColumns;
      if (erasable < end) end = erasable;
      const int n = end - c;
      const std::string seq = to_row_end ? "\033[K" : csi_count(n, 'X');
      const bool more_after = !to_row_end && end < kScreenColumns && dirty[end];
      const size_t cost = seq.size() + (more_after ? csi_count(n, 'C').size() : 0);
      if (n > 0 && static_cast<size_t>(n) > cost) {
        w.erase(row, c, seq);
        const int erased = to_row_end ? kScreenColumns : end;
        for (int x = c; x < erased; ++x) w.p.shown[row][x] = want[x];
        c = erased - 1;
        continue;
      }
    }
    w.write(row, c, want[c]);
    w.p.shown[row][c] = want[c];
    if (is_two_columns(want[c].kind)) w.p.shown[row][c + 1] = want[c + 1];
  }
}

// What drawing a row changes, to try it another way.
struct RowState {
  int sgr, row, col;
  bool guessed;
  int first_row, last_row;
  TermGlyph shown[kScreenColumns];
};

RowState save_row(const Writer& w, int row) {
  RowState r{w.p.sgr, w.p.row, w.p.col, w.guessed, w.first_row, w.last_row, {}};
  std::memcpy(r.shown, w.p.shown[row], sizeof r.shown);
  return r;
}

void restore_row(Writer& w, int row, const RowState& r) {
  w.p.sgr = r.sgr;
  w.p.row = r.row;
  w.p.col = r.col;
  w.guessed = r.guessed;
  w.first_row = r.first_row;
  w.last_row = r.last_row;
  std::memcpy(w.p.shown[row], r.shown, sizeof r.shown);
}

bool holds_double_width(const TermGlyph (&glyphs)[kScreenColumns]) {
  for (const TermGlyph& g : glyphs) {
    if (g.kind == TermGlyph::continuation) return true;
  }
  return false;
}

// What a present drew, for placing the cursor after it.
struct Drawn {
  bool guessed = false;
  int first_row = -1, last_row = -1;
};

// Brings the shadow, and the terminal through body, to the frame's cells.
Drawn draw(TermPresenter& p, const TermFrame& frame, std::string& body) {
  const bool reuse = p.valid && p.laid && p.laid_ambiguous_wide == p.ambiguous_wide &&
                     p.laid_ambiguous_known == p.ambiguous_known;
  if (!p.valid) {
    // Cleared in the blanks' look the terminal shows only blanks where it
    // erases in the background colour, as xterm's do: only the rest is
    // drawn. Elsewhere the blanks are drawn too.
    // No scrolling region: a row taken out takes the rest of the screen up.
    body += term_sgr(kLookBlank) + "\033[r\033[H\033[2J";
    const TermGlyph cleared =
        p.erases_in_colour ? blank() : TermGlyph{' ', TermGlyph::narrow, kLookDefaultBlank};
    for (auto& r : p.shown) {
      for (auto& g : r) g = cleared;
    }
    p.sgr = kLookBlank;
    p.row = 0;
    p.col = 0;
    p.valid = true;
  }
  Writer w{p, body};
  for (int row = 0; row < kScreenRows; ++row) {
    const int first = row * kScreenColumns;
    uint16_t* laid_text = p.laid_text + first;
    uint8_t* laid_attr = p.laid_attr + first;
    if (reuse && std::memcmp(laid_text, frame.text + first, sizeof(uint16_t) * kScreenColumns) == 0 &&
        std::memcmp(laid_attr, frame.attr + first, kScreenColumns) == 0) {
      continue;  // the shadow already shows this row's glyphs
    }
    std::memcpy(laid_text, frame.text + first, sizeof(uint16_t) * kScreenColumns);
    std::memcpy(laid_attr, frame.attr + first, kScreenColumns);
    TermGlyph want[kScreenColumns];
    term_layout_row(p, frame, row, want);
    if (!p.erases_in_colour || !holds_double_width(p.shown[row])) {
      draw_row(w, row, want);
      continue;
    }
    // Blanks over double-width glyphs are written cell by cell: a row
    // taken out and put in again blank (DL, IL) may cost less.
    const RowState before = save_row(w, row);
    std::string cells;
    Writer by_cells{p, cells, w.guessed, w.first_row, w.last_row};
    draw_row(by_cells, row, want);
    if (cells.size() > kRowAnewWorth) {
      const RowState after = save_row(by_cells, row);
      std::string anew;
      Writer by_row{p, anew};
      restore_row(by_row, row, before);
      by_row.blank_row(row);
      draw_row(by_row, row, want);
      if (anew.size() < cells.size()) {
        body += anew;
        w.guessed = by_row.guessed;
        w.first_row = by_row.first_row;
        w.last_row = by_row.last_row;
        continue;
      }
      restore_row(by_cells, row, after);
    }
    body += cells;
    w.guessed = by_cells.guessed;
    w.first_row = by_cells.first_row;
    w.last_row = by_cells.last_row;
  }
  p.laid = true;
  p.laid_ambiguous_wide = p.ambiguous_wide;
  p.laid_ambiguous_known = p.ambiguous_known;
  return Drawn{w.guessed, w.first_row, w.last_row};
}

}  // namespace

void term_present(TermPresenter& p, const TermFrame& frame, std::string& out) {
  std::string body;
  const bool was_valid = p.valid;
  TermPresenter before;
  if (was_valid) before = p;
  Drawn drawn = draw(p, frame, body);
  if (was_valid && body.size() > kFullDrawWorth) {
    // Much changed: clearing and drawing everything may cost less.
    TermPresenter again = before;
    forget_terminal(again);
    std::string full;
    const Drawn full_drawn = draw(again, frame, full);
    if (full.size() < body.size()) {
      p = again;
      body = std::move(full);
      drawn = full_drawn;
    }
  }
  Writer w{p, body, drawn.guessed, drawn.first_row, drawn.last_row};
  int row = frame.cursor_row < 0 ? 0 : frame.cursor_row;
  int col = frame.cursor_col < 0 ? 0 : frame.cursor_col;
  if (row >= kScreenRows) row = kScreenRows - 1;
  if (col >= kScreenColumns) col = kScreenColumns - 1;
  if (frame.cursor_visible && (p.row != row || p.col != col || w.guessed)) {
    w.move_to(row, col);
  }
  // No cursor flying over the picture: hidden while more than one row is
  // drawn, and before the drawing when it is to be hidden anyway.
  const bool many_rows = w.first_row >= 0 && w.first_row != w.last_row;
  if (p.cursor_shown != 0 && (!frame.cursor_visible || many_rows)) {
    out += "\033[?25l";
    p.cursor_shown = 0;
  }
  out += body;
  if (frame.cursor_visible) {
    if (p.editing_shape != frame.cursor_editing) {
      out += term_cursor_shape(frame.cursor_editing ? kEditingCursorShape : p.user_cursor_shape);
      p.editing_shape = frame.cursor_editing;
    }
    if (p.cursor_shown != 1) {
      out += "\033[?25h";
      p.cursor_shown = 1;
    }
  } else {
    // Left after a glyph of guessed width, the cursor column is not known:
    // the next present must not write there without placing it.
    if (w.guessed) p.col = -1;
    // Hidden, it takes the user's shape again.
    out += term_user_cursor(p);
    p.editing_shape = false;
  }
}

void term_present_too_small(TermPresenter& p, const std::string& first, const std::string& second,
                            std::string& out) {
  out += "\033[0m\033[H\033[2J";
  out += first;
  out += "\r\n";
  out += second;
  out += term_user_cursor(p);
  p.editing_shape = false;
  if (p.cursor_shown != 1) out += "\033[?25h";
  p.cursor_shown = 1;
  forget_terminal(p);
}

bool term_erases_in_colour(const char* term, const char* sty, const char* tmux) {
  if (sty && *sty) return false;
  const bool screen_term = term && std::strncmp(term, "screen", 6) == 0;
  return !screen_term || (tmux && *tmux);
}
