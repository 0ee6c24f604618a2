// A terminal as xterm behaves, enough to replay what kanatune writes to it:
// cursor moves, SGR, clearing and erasing (in the background colour),
// UTF-8 text, the cursor's visibility and
// shape, the kitty keyboard flags. Character widths come from the C
// library's wcwidth in a UTF-8 locale; a terminal that draws East Asian
// Ambiguous characters wide also draws every other one-column character
// outside ASCII and the halfwidth forms (katakana, U+FFE8..U+FFEE) two
// columns wide (the screen holds no other kind). Anything it does not know,
// and anything that would make a real terminal guess (a wrap, a relative
// move after a pending wrap, a scroll), is recorded in error().
//
// Two other terminals' ways are there too: GNU screen's, whose erased cells
// take the default colours (no BCE), and mlterm's, which leaves stale
// pieces of a double-width glyph that an erase (ECH, EL) starts or ends
// next to or runs over; the model keeps those cells and records the erase.
//
// Header only and without GoogleTest: the benchmarks use it too.
#ifndef KANATUNE_TESTING_MODEL_TERMINAL_H_
#define KANATUNE_TESTING_MODEL_TERMINAL_H_

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

class ModelTerminal {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  // -1 is the terminal's default colour; 0..7 the ANSI colours, 8..15 the
  // bright ones.
  struct Style {
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Style&) const = default;
  };

  struct Cell {
    std::string glyph = kUnknown;  // the bytes of the character drawn there
    bool continuation = false;     // right column of a two-column glyph
    Style style;
    bool operator==(const Cell&) const = default;
  };
  // What a cell shows before anything is drawn: whatever was there.
  static constexpr const char* kUnknown = "\x01";

  struct Kind {
    bool ambiguous_wide = false;
    bool no_bce = false;        // GNU screen's defbce off
    bool mlterm_erase = false;  // mlterm's erase beside double-width glyphs
  };

  explicit ModelTerminal(bool ambiguous_wide = false) : ambiguous_wide_(ambiguous_wide) {}
  explicit ModelTerminal(const Kind& kind)
      : ambiguous_wide_(kind.ambiguous_wide), no_bce_(kind.no_bce), mlterm_erase_(kind.mlterm_erase) {}

  // Whether two cells look the same: a blank shows only its background,
  // and its foreground where reverse or underline paint it.
  static bool looks_same(const Cell& a, const Cell& b) {
    if (a.glyph != b.glyph || a.continuation != b.continuation) return false;
    if (a.glyph != " ") return a.style == b.style;
    if (a.style.bg != b.style.bg || a.style.reverse != b.style.reverse ||
        a.style.underline != b.style.underline) {
      return false;
    }
    return !(a.style.reverse || a.style.underline) || a.style.fg == b.style.fg;
  }

  // The number of columns the terminal gives the code point.
  int width_of(uint32_t c) const {
    if (c < 0x80) return 1;
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!utf8) {
      fail("no C.UTF-8 locale for wcwidth");
      return 1;
    }
    const locale_t old = uselocale(utf8);
    const int w = wcwidth(static_cast<wchar_t>(c));
    uselocale(old);
    const bool halfwidth = (c >= 0xFF61 && c <= 0xFFDC) || (c >= 0xFFE8 && c <= 0xFFEE);
    if (w == 1 && ambiguous_wide_ && !halfwidth) return 2;
    return w < 1 ? 1 : w;
  }

  void feed(const std::string& out) {
    for (unsigned char b : out) take(b);
  }

  const std::string& error() const { return error_; }
  const Cell& at(int r, int c) const { return grid_[r][c]; }
  // The row as UTF-8, a wide glyph once.
  std::string text(int r) const {
    std::string s;
    for (const Cell& c : grid_[r]) s += c.glyph;
    return s;
  }

  int row() const { return row_; }
  int col() const { return col_; }
  bool wrap_pending() const { return wrap_pending_; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }  // DECSCUSR, 0 the user's
  const Style& style() const { return style_; }
  const std::vector<int>& kitty_flags() const { return kitty_stack_; }
  int glyphs_written() const { return glyphs_written_; }
  void reset_glyph_count() { glyphs_written_ = 0; }
  int bells() const { return bells_; }
  int wraps() const { return wraps_; }
  // Queries received: cursor position, kitty flags, DECRQSS.
  int position_queries() const { return position_queries_; }
  int kitty_queries() const { return kitty_queries_; }
  int status_queries() const { return status_queries_; }

 private:
  enum class State { ground, escape, csi, dcs, dcs_escape };

  void fail(const std::string& what) const {
    if (error_.empty()) error_ = what;
  }

  bool double_width_part(int r, int c) const {
    if (c < 0 || c >= kColumns) return false;
    return grid_[r][c].continuation || (c + 1 < kColumns && grid_[r][c + 1].continuation);
  }

  // The erase of the cells from to to (exclusive) in the style the
  // terminal erases in.
  void erase_cells(int from, int to) {
    const Style erased = no_bce_ ? Style{} : Style{-1, style_.bg};
    bool stale = false;
    if (mlterm_erase_) {
      for (int c = from - 1; c <= to; ++c) stale = stale || double_width_part(row_, c);
      if (stale) fail("an erase beside a double-width glyph (mlterm leaves pieces of it)");
    }
    for (int c = from; c < to; ++c) {
      if (stale && double_width_part(row_, c)) continue;
      erase_at(row_, c);
      grid_[row_][c].style = erased;
    }
  }

  void erase_at(int r, int c) {
    if (c < 0 || c >= kColumns) return;
    Cell& cell = grid_[r][c];
    if (cell.continuation && c > 0) grid_[r][c - 1] = Cell{" ", false, grid_[r][c - 1].style};
    if (!cell.continuation && c + 1 < kColumns && grid_[r][c + 1].continuation) {
      grid_[r][c + 1] = Cell{" ", false, grid_[r][c + 1].style};
    }
    cell = Cell{" ", false, cell.style};
  }

  void print(uint32_t cp, const std::string& bytes) {
    const int w = width_of(cp);
    if (wrap_pending_ || col_ + w > kColumns) {
      ++wraps_;
      fail("the terminal wrapped a line");
      wrap_pending_ = false;
      col_ = 0;
      if (row_ < kRows - 1) ++row_;
    }
    for (int i = 0; i < w; ++i) erase_at(row_, col_ + i);
    grid_[row_][col_] = Cell{bytes, false, style_};
    if (w == 2) grid_[row_][col_ + 1] = Cell{"", true, style_};
    ++glyphs_written_;
    col_ += w;
    if (col_ >= kColumns) {
      col_ = kColumns - 1;
      wrap_pending_ = true;
    }
  }

  void relative_move(int rows, int cols) {
    if (wrap_pending_) fail("a relative move after a pending wrap");
    wrap_pending_ = false;
    row_ = std::clamp(row_ + rows, 0, kRows - 1);
    col_ = std::clamp(col_ + cols, 0, kColumns - 1);
  }

  void sgr(const std::vector<int>& n) {
    if (n.empty()) style_ = Style{};
    for (int v : n) {
      if (v <= 0) style_ = Style{};
      else if (v == 1) style_.bold = true;
      else if (v == 4) style_.underline = true;
      else if (v == 5) style_.blink = true;
      else if (v == 7) style_.reverse = true;
      else if (v == 22) style_.bold = false;
      else if (v == 24) style_.underline = false;
      else if (v == 25) style_.blink = false;
      else if (v == 27) style_.reverse = false;
      else if (v >= 30 && v <= 37) style_.fg = v - 30;
      else if (v == 39) style_.fg = -1;
      else if (v >= 40 && v <= 47) style_.bg = v - 40;
      else if (v == 49) style_.bg = -1;
      else if (v >= 90 && v <= 97) style_.fg = v - 90 + 8;
      else if (v >= 100 && v <= 107) style_.bg = v - 100 + 8;
      else fail("unknown SGR " + std::to_string(v));
    }
  }

  void csi(const std::string& params, char final) {
    std::string marker, intermediate;
    std::vector<int> n;
    int v = -1;
    bool any = false;
    for (char c : params) {
      if (c >= '0' && c <= '9') {
        v = (v < 0 ? 0 : v * 10) + (c - '0');
        any = true;
      } else if (c == ';') {
        n.push_back(v);
        v = -1;
        any = true;
      } else if (c >= 0x3C && c <= 0x3F) {
        marker += c;
      } else if (c >= 0x20 && c <= 0x2F) {
        intermediate += c;
      }
    }
    if (any) n.push_back(v);
    auto arg = [&](size_t i, int def) { return i < n.size() && n[i] > 0 ? n[i] : def; };
    const std::string kind = marker + intermediate + final;
    if (kind == "H" || kind == "f") {
      row_ = std::min(arg(0, 1), kRows) - 1;
      col_ = std::min(arg(1, 1), kColumns) - 1;
      wrap_pending_ = false;
    } else if (kind == "G") {
      col_ = std::min(arg(0, 1), kColumns) - 1;
      wrap_pending_ = false;
    } else if (kind == "A") {
      relative_move(-arg(0, 1), 0);
    } else if (kind == "B") {
      relative_move(arg(0, 1), 0);
    } else if (kind == "C") {
      relative_move(0, arg(0, 1));
    } else if (kind == "D") {
      relative_move(0, -arg(0, 1));
    } else if (kind == "J") {
      if (arg(0, 0) != 2) fail("CSI J other than 2");
      for (auto& r : grid_) {
        for (auto& c : r) c = Cell{" ", false, no_bce_ ? Style{} : Style{-1, style_.bg}};
      }
    } else if (kind == "K" || kind == "X") {
      // In the background colour, as J: the cursor stays.
      if (wrap_pending_) fail("an erase after a pending wrap");
      const int mode = kind == "K" ? arg(0, 0) : 0;
      int from = col_, to = kind == "X" ? std::min(col_ + arg(0, 1), kColumns) : kColumns;
      if (mode == 1) from = 0, to = col_ + 1;
      if (mode == 2) from = 0;
      if (mode > 2) fail("CSI K other than 0, 1, 2");
      erase_cells(from, to);
    } else if (kind == "L" || kind == "M") {
      // Rows inserted or deleted at the cursor's, the rest moved along
      // (xterm puts the cursor in the first column).
      if (wrap_pending_) fail("a line inserted or deleted after a pending wrap");
      const Cell erased{" ", false, no_bce_ ? Style{} : Style{-1, style_.bg}};
      for (int i = 0; i < arg(0, 1); ++i) {
        if (kind == "M") {
          for (int r = row_; r < kRows - 1; ++r) std::copy(grid_[r + 1], grid_[r + 1] + kColumns, grid_[r]);
          std::fill(grid_[kRows - 1], grid_[kRows - 1] + kColumns, erased);
        } else {
          for (int r = kRows - 1; r > row_; --r) std::copy(grid_[r - 1], grid_[r - 1] + kColumns, grid_[r]);
          std::fill(grid_[row_], grid_[row_] + kColumns, erased);
        }
      }
      col_ = 0;
    } else if (kind == "r") {
      if (!n.empty()) fail("a scrolling region");
      row_ = col_ = 0;
      wrap_pending_ = false;
    } else if (kind == "m") {
      sgr(n);
    } else if (kind == "?h" || kind == "?l") {
      if (n.size() != 1 || n[0] != 25) fail("unknown mode " + params);
      cursor_visible_ = final == 'h';
    } else if (kind == " q") {
      cursor_shape_ = arg(0, 0);
    } else if (kind == "n") {
      if (arg(0, 0) != 6) fail("unknown report request " + params);
      ++position_queries_;
    } else if (kind == "?u") {
      ++kitty_queries_;
    } else if (kind == ">u") {
      kitty_stack_.push_back(arg(0, 0));
    } else if (kind == "<u") {
      for (int i = 0; i < arg(0, 1) && !kitty_stack_.empty(); ++i) kitty_stack_.pop_back();
    } else {
      fail("unknown sequence CSI " + params + final);
    }
  }

  void take(unsigned char b) {
    switch (state_) {
      case State::escape:
        if (b == '[') {
          state_ = State::csi;
          sequence_.clear();
        } else if (b == 'P') {
          state_ = State::dcs;
          sequence_.clear();
        } else if (b == '\\' || b == '=' || b == '>') {
          // The end of a string, and the keypad's modes: nothing to draw.
          state_ = State::ground;
        } else {
          fail("unknown sequence ESC " + std::string(1, static_cast<char>(b)));
          state_ = State::ground;
        }
        return;
      case State::csi:
        if (b == 0x18) {
          state_ = State::ground;
        } else if (b >= 0x40 && b <= 0x7E) {
          state_ = State::ground;
          csi(sequence_, static_cast<char>(b));
        } else if (b >= 0x20 && b <= 0x3F) {
          sequence_ += static_cast<char>(b);
        } else {
          fail("control byte inside a sequence");
          state_ = State::ground;
        }
        return;
      case State::dcs:
        if (b == 0x1B) {
          state_ = State::dcs_escape;
        } else {
          sequence_ += static_cast<char>(b);
        }
        return;
      case State::dcs_escape:
        state_ = State::ground;
        if (b != '\\') fail("DCS not ended by ST");
        if (sequence_ == "$q q") {
          ++status_queries_;
        } else {
          fail("unknown DCS " + sequence_);
        }
        return;
      case State::ground:
        break;
    }
    if (utf8_left_ > 0) {
      if ((b & 0xC0) != 0x80) {
        fail("broken UTF-8");
        utf8_left_ = 0;
      } else {
        utf8_ += static_cast<char>(b);
        code_point_ = (code_point_ << 6) | (b & 0x3F);
        if (--utf8_left_ == 0) print(code_point_, utf8_);
        return;
      }
    }
    if (b == 0x1B) {
      state_ = State::escape;
    } else if (b == 0x07) {
      ++bells_;
    } else if (b == 0x18) {
      // CAN: nothing outside a sequence
    } else if (b == '\b') {
      relative_move(0, -1);
    } else if (b == '\r') {
      col_ = 0;
      wrap_pending_ = false;
    } else if (b == '\n') {
      if (row_ == kRows - 1) fail("a line feed scrolled the screen");
      relative_move(1, 0);
    } else if (b < 0x20 || b == 0x7F) {
      fail("control byte " + std::to_string(b));
    } else if (b < 0x80) {
      print(b, std::string(1, static_cast<char>(b)));
    } else {
      const int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
      if (len == 0) {
        fail("broken UTF-8");
        return;
      }
      utf8_.assign(1, static_cast<char>(b));
      code_point_ = b & (0x7F >> len);
      utf8_left_ = len - 1;
    }
  }

  bool ambiguous_wide_;
  bool no_bce_ = false;
  bool mlterm_erase_ = false;
  Cell grid_[kRows][kColumns];
  int row_ = 0, col_ = 0;
  bool wrap_pending_ = false;
  bool cursor_visible_ = true;
  int cursor_shape_ = 0;
  Style style_;
  std::vector<int> kitty_stack_;
  State state_ = State::ground;
  std::string sequence_;
  std::string utf8_;
  uint32_t code_point_ = 0;
  int utf8_left_ = 0;
  int glyphs_written_ = 0;
  int wraps_ = 0;
  int bells_ = 0;
  int position_queries_ = 0;
  int kitty_queries_ = 0;
  int status_queries_ = 0;
  mutable std::string error_;
};

#endif  // KANATUNE_TESTING_MODEL_TERMINAL_H_
