// What kanatune writes to a terminal, beside the least any program could
// and beside ncurses drawing the same pictures. Replays a tour through a
// pseudo-terminal that visits every screen: menu moves, the mode screen,
// the key screen and its picker (moves, a refusal, a key taken), the colour
// screen, both path prompts with typing, the write question, the exit
// question, a full redraw, the exit. Once for a terminal that draws East
// Asian Ambiguous characters narrow, once for one that draws them wide.
// Given the path of a kanatune binary, measures that one instead.
//
// The pictures come from a model terminal fed what kanatune wrote. The
// bound of a step is worked out from the picture before and after it alone,
// with nothing of the program's output code: every run of changed cells is
// entered by one cursor move, the cheapest from anywhere the cursor can be
// (another run, or where it stood; a move may write the cells between over
// again), and filled the cheapest way: its glyphs, a glyph and REP for a
// stretch of one glyph, ECH for blanks, EL for a row blank to its end; each
// look needed is set once, the shortest way from another; a clear (ED) may
// start it all. ncurses (a window erased, every cell added, refreshed, on
// the same TERM in the same locale) draws the same pictures of the narrow
// tour; its bytes are counted per refresh, as kanatune's per step. A step
// whose command shows what it does before its question (the write) holds
// two of kanatune's pictures and one of ncurses's.
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "machine/machine.h"
#include "terminal/terminal_machine.h"
#include "testing/model_terminal.h"
#include "testing/pty_terminal.h"
#include "testing/synthetic_driver.h"
#include "testing/temp_dir.h"

namespace {

using Cell = ModelTerminal::Cell;
using Style = ModelTerminal::Style;
constexpr int kRows = ModelTerminal::kRows;
constexpr int kColumns = ModelTerminal::kColumns;

struct Snapshot {
  std::vector<std::vector<Cell>> cells;
  int row = -1, col = -1;  // -1: not known
  bool visible = true;
  int shape = 0;
  Style style;
  bool style_known = false;
};

Snapshot snapshot(const ModelTerminal& t) {
  Snapshot s;
  s.cells.assign(kRows, std::vector<Cell>(kColumns));
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) s.cells[r][c] = t.at(r, c);
  }
  s.row = t.row();
  s.col = t.wrap_pending() ? -1 : t.col();
  s.visible = t.cursor_visible();
  s.shape = t.cursor_shape();
  s.style = t.style();
  s.style_known = true;
  return s;
}

// A terminal nothing is known of.
Snapshot unknown() {
  Snapshot s;
  s.cells.assign(kRows, std::vector<Cell>(kColumns));
  return s;
}

// A blank that shows only its background: ECH and EL can make it.
bool plain_blank(const Cell& c) { return c.glyph == " " && !c.style.reverse && !c.style.underline; }

int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }
// CSI n X with n left out where it is 1.
int csi_count(int n) { return 3 + (n == 1 ? 0 : digits(n)); }

int cup(int row, int col) {
  int n = 3;
  if (row > 0) n += digits(row + 1);
  if (col > 0) n += 1 + digits(col + 1);
  return n;
}

// The bytes of b's glyphs in [from, to) of a row, written over again.
int rewrite_bytes(const Snapshot& b, int row, int from, int to) {
  int n = 0;
  for (int c = from; c < to; ++c) n += static_cast<int>(b.cells[row][c].glyph.size());
  return n;
}

// The least a move along a row can cost: CHA, CUF or CUB, backspaces, or
// the cells between written over again.
int along(const Snapshot& b, int row, int from, int to) {
  if (from == to) return 0;
  int best = csi_count(to + 1);
  if (to > from) best = std::min({best, csi_count(to - from), rewrite_bytes(b, row, from, to)});
  if (to < from) best = std::min({best, csi_count(from - to), from - to});
  return best;
}

// The least any move from (row0, col0) to (row, col) can cost; col0 -1 is
// a column not known, row0 -1 a place not known.
int move_cost(const Snapshot& b, int row0, int col0, int row, int col) {
  int best = cup(row, col);
  if (row0 < 0) return best;
  int vertical = 0;
  if (row > row0) vertical = std::min(row - row0, csi_count(row - row0));        // LF
  if (row < row0) vertical = std::min(2 * (row0 - row), csi_count(row0 - row));  // RI
  if (col0 >= 0) best = std::min(best, vertical + along(b, row, col0, col));
  best = std::min(best, 1 + vertical + along(b, row, 0, col));  // CR first
  return best;
}

std::string colour(int c, bool fg) {
  if (c < 0) return fg ? "39" : "49";
  if (c < 8) return std::to_string((fg ? 30 : 40) + c);
  return std::to_string((fg ? 90 : 100) + c - 8);
}

int params_length(const std::vector<std::string>& params) {
  int n = 3;
  for (size_t i = 0; i < params.size(); ++i) n += static_cast<int>(params[i].size()) + (i > 0 ? 1 : 0);
  return n;
}

// The shortest SGR from a (not known: any) to b.
int sgr_cost(const Style& a, bool a_known, const Style& b) {
  std::vector<std::string> full = {"0"};
  if (b.fg >= 0) full.push_back(colour(b.fg, true));
  if (b.bg >= 0) full.push_back(colour(b.bg, false));
  if (b.bold) full.push_back("1");
  if (b.underline) full.push_back("4");
  if (b.blink) full.push_back("5");
  if (b.reverse) full.push_back("7");
  if (!a_known) return params_length(full);
  std::vector<std::string> delta;
  if (a.fg != b.fg) delta.push_back(colour(b.fg, true));
  if (a.bg != b.bg) delta.push_back(colour(b.bg, false));
  if (a.bold != b.bold) delta.push_back(b.bold ? "1" : "22");
  if (a.underline != b.underline) delta.push_back(b.underline ? "4" : "24");
  if (a.blink != b.blink) delta.push_back(b.blink ? "5" : "25");
  if (a.reverse != b.reverse) delta.push_back(b.reverse ? "7" : "27");
  if (delta.empty()) return 0;
  return std::min(params_length(delta), params_length(full));
}

// A run of changed cells of a row, [begin, end), whole glyphs.
struct Run {
  int row, begin, end;
};

std::vector<Run> changed_runs(const Snapshot& a, const Snapshot& b) {
  std::vector<Run> runs;
  for (int r = 0; r < kRows; ++r) {
    bool changed[kColumns];
    for (int c = 0; c < kColumns; ++c) changed[c] = !ModelTerminal::looks_same(a.cells[r][c], b.cells[r][c]);
    // A glyph is drawn whole: both columns of a two-column one.
    for (int c = 1; c < kColumns; ++c) {
      if (changed[c] && b.cells[r][c].continuation) changed[c - 1] = true;
      if (changed[c - 1] && c < kColumns && b.cells[r][c].continuation) changed[c] = true;
    }
    for (int c = 0; c < kColumns;) {
      if (!changed[c]) {
        ++c;
        continue;
      }
      const int begin = c;
      while (c < kColumns && changed[c]) ++c;
      runs.push_back(Run{r, begin, c});
    }
  }
  return runs;
}

// The least bytes that make a run's cells, once the cursor is at its start:
// each glyph written, a glyph then REP for a stretch of the same glyph, ECH
// for blanks (and a move past them when more follows), EL where the row is
// blank to its end.
int fill_cost(const Snapshot& b, const Run& run) {
  const std::vector<Cell>& row = b.cells[run.row];
  std::vector<int> at;  // the columns of the glyphs
  for (int c = run.begin; c < run.end; ++c) {
    if (!row[c].continuation) at.push_back(c);
  }
  const int n = static_cast<int>(at.size());
  std::vector<int> blank_to_end(kColumns + 1, 1);
  for (int c = kColumns - 1; c >= 0; --c) blank_to_end[c] = blank_to_end[c + 1] && plain_blank(row[c]);
  std::vector<int> best(n + 1, 1 << 20);
  best[0] = 0;
  for (int i = 0; i < n; ++i) {
    const Cell& g = row[at[i]];
    best[i + 1] = std::min(best[i + 1], best[i] + static_cast<int>(g.glyph.size()));
    // From i on: the same glyph again and again, or blanks.
    bool same = true, blanks = true;
    for (int j = i; j < n && (same || blanks); ++j) {
      same = same && row[at[j]] == g;
      blanks = blanks && plain_blank(row[at[j]]);
      if (same && j > i)
        best[j + 1] = std::min(best[j + 1], best[i] + static_cast<int>(g.glyph.size()) + csi_count(j - i));
      if (blanks) {
        const int k = j - i + 1;
        best[j + 1] =
            std::min(best[j + 1], best[i] + csi_count(k) + (j + 1 < n ? std::min(k, csi_count(k)) : 0));
      }
    }
    if (blank_to_end[at[i]]) best[n] = std::min(best[n], best[i] + 3);
  }
  return best[n];
}

int bound_without_clear(const Snapshot& a, const Snapshot& b) {
  const std::vector<Run> runs = changed_runs(a, b);
  int cost = 0;
  // Each run entered once, from where the cursor stood or from anywhere in
  // another run: the nearest column of it.
  const auto entry = [&](int row, int col, size_t self) {
    int best = move_cost(b, a.row, a.col, row, col);
    if (a.row == row && a.col == col) best = 0;
    for (size_t k = 0; k < runs.size(); ++k) {
      if (k == self) continue;
      const Run& o = runs[k];
      const int from = std::clamp(col, o.begin, o.end);
      if (from >= kColumns) {
        best = std::min(best, move_cost(b, o.row, -1, row, col));
      } else {
        best = std::min(best, o.row == row && from == col ? 0 : move_cost(b, o.row, from, row, col));
      }
    }
    return best;
  };
  for (size_t k = 0; k < runs.size(); ++k)
    cost += entry(runs[k].row, runs[k].begin, k) + fill_cost(b, runs[k]);
  // Every look the glyphs need, set once from the nearest other.
  std::vector<Style> looks;
  for (const Run& run : runs) {
    for (int c = run.begin; c < run.end; ++c) {
      const Cell& cell = b.cells[run.row][c];
      if (cell.continuation || plain_blank(cell)) continue;
      if (std::find(looks.begin(), looks.end(), cell.style) == looks.end()) looks.push_back(cell.style);
    }
  }
  for (const Style& look : looks) {
    if (a.style_known && look == a.style) continue;
    int best = sgr_cost(a.style, a.style_known, look);
    for (const Style& other : looks) {
      if (!(other == look)) best = std::min(best, sgr_cost(other, true, look));
    }
    cost += best;
  }
  if (b.visible && b.row >= 0) cost += entry(b.row, b.col, runs.size());
  if (a.visible != b.visible) cost += 6;
  if (a.shape != b.shape) cost += 5;
  return cost;
}

int bound(const Snapshot& a, const Snapshot& b) {
  // Or cleared first (ED): every cell blank in whatever background.
  Snapshot cleared = a;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c)
      cleared.cells[r][c] = Cell{" ", false, Style{-1, b.cells[r][c].style.bg}};
  }
  return std::min(bound_without_clear(a, b), 4 + bound_without_clear(cleared, b));
}

// What clearing the screen and writing its runs of other than blanks
// takes: CUP home and ED, then each run after a move to it and the looks
// as they change, and the cursor put in its place.
int clear_and_runs(const Snapshot& before, const Snapshot& b) {
  int cost = 7;
  int row = 0, col = 0;
  Style style;
  bool style_known = false;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const Cell& cell = b.cells[r][c];
      if (cell.continuation || plain_blank(cell)) continue;
      if (row != r || col != c) cost += move_cost(b, row, col, r, c);
      if (!style_known || !(style == cell.style)) cost += sgr_cost(style, style_known, cell.style);
      style = cell.style;
      style_known = true;
      cost += static_cast<int>(cell.glyph.size());
      const int width = c + 1 < kColumns && b.cells[r][c + 1].continuation ? 2 : 1;
      row = r;
      col = c + width < kColumns ? c + width : -1;
    }
  }
  if (b.visible) cost += move_cost(b, row, col, b.row, b.col);
  if (before.visible != b.visible) cost += 6;
  return cost;
}

// ncurses drawing the pictures: one window, for each picture erased, every
// cell added, the cursor placed, refreshed; a picture marked as a redraw
// is drawn from scratch (clearok). Returns the bytes each refresh wrote,
// or nothing when ncurses cannot be set up.
std::vector<long> ncurses_bytes(const std::vector<Snapshot>& pictures, const std::vector<bool>& redraw) {
  std::vector<long> bytes;
  setlocale(LC_ALL, "C.UTF-8");
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  FILE* out = std::tmpfile();
  FILE* in = std::fopen("/dev/null", "r");
  if (!out || !in) return bytes;
  SCREEN* screen = newterm("xterm-256color", out, in);
  if (!screen) return bytes;
  set_term(screen);
  start_color();
  // The pairs as the pictures need them; pair 1 for every blank.
  std::vector<std::pair<int, int>> pairs = {{0, 0}, {7, 0}};
  init_pair(1, 7, 0);
  bkgdset(' ' | COLOR_PAIR(1));
  const auto pair_of = [&](int fg, int bg) {
    for (size_t i = 1; i < pairs.size(); ++i) {
      if (pairs[i] == std::make_pair(fg, bg)) return static_cast<short>(i);
    }
    pairs.emplace_back(fg, bg);
    init_pair(static_cast<short>(pairs.size() - 1), static_cast<short>(fg), static_cast<short>(bg));
    return static_cast<short>(pairs.size() - 1);
  };
  const auto written = [&] {
    std::fflush(out);
    struct stat st;
    return fstat(fileno(out), &st) == 0 ? static_cast<long>(st.st_size) : 0L;
  };
  int shape = 0;
  long before = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Snapshot& p = pictures[i];
    if (p.shape != shape) {
      // DECSCUSR, which ncurses does not know: written as the picture's part.
      const std::string seq = "\033[" + std::to_string(p.shape) + " q";
      if (write(fileno(out), seq.data(), seq.size()) < 0) return {};
      shape = p.shape;
    }
    werase(stdscr);
    for (int r = 0; r < kRows; ++r) {
      // A blank shows no foreground: it takes the look of the glyph before
      // it on the row where that is neither reversed nor underlined, so
      // that ncurses need not change the look for it.
      attr_t blank_attrs = 0;
      short blank_pair = 1;
      for (int c = 0; c < kColumns; ++c) {
        const Cell& cell = p.cells[r][c];
        if (cell.continuation || cell.glyph == ModelTerminal::kUnknown) continue;
        attr_t attrs = blank_attrs;
        short pair = blank_pair;
        if (!plain_blank(cell)) {
          attrs = 0;
          pair = pair_of(cell.style.fg < 0 ? 7 : cell.style.fg, cell.style.bg < 0 ? 0 : cell.style.bg);
          if (cell.style.reverse) attrs |= A_REVERSE;
          if (cell.style.underline) attrs |= A_UNDERLINE;
          if (cell.style.blink) attrs |= A_BLINK;
          if (cell.style.bold) attrs |= A_BOLD;
          if (!cell.style.reverse && !cell.style.underline) {
            blank_attrs = attrs;
            blank_pair = pair;
          }
        }
        wchar_t wide[4] = {};
        if (std::mbstowcs(wide, cell.glyph.c_str(), 3) == static_cast<size_t>(-1)) wide[0] = L'?';
        cchar_t cc;
        setcchar(&cc, wide, attrs, pair, nullptr);
        mvwadd_wch(stdscr, r, c, &cc);
      }
    }
    if (p.visible && p.row >= 0 && p.col >= 0) wmove(stdscr, p.row, p.col);
    curs_set(p.visible ? 1 : 0);
    if (redraw[i]) clearok(curscr, TRUE);
    wrefresh(stdscr);
    const long now = written();
    if (const char* dump = std::getenv("BENCH_DUMP_PEER")) {
      if (std::atoi(dump) == static_cast<int>(i)) {
        std::string text(static_cast<size_t>(now - before), '\0');
        if (pread(fileno(out), text.data(), text.size(), before) > 0)
          std::fwrite(text.data(), 1, text.size(), stderr);
      }
    }
    bytes.push_back(now - before);
    before = now;
  }
  endwin();
  delscreen(screen);
  std::fclose(out);
  std::fclose(in);
  return bytes;
}

struct Step {
  std::string name;
  size_t bytes;
  int bound;
  Snapshot picture;
  bool redraw = false;
};

// Another build of the program to measure instead, from the command line.
const char* g_program = nullptr;
std::string g_dir;

void run_child() {
  setenv("LANG", "C.UTF-8", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("TERM", "xterm-256color", 1);
  if (chdir(g_dir.c_str()) != 0) _exit(126);
  if (g_program) {
    execl(g_program, g_program, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string error;
  Machine* m = open_terminal_machine(error);
  if (!m) {
    std::fputs(error.c_str(), stderr);
    _exit(1);
  }
  install_machine(m);
  kanatune_main();
}

const char kDown[] = "\x1b[B", kUp[] = "\x1b[A", kRight[] = "\x1b[C", kLeft[] = "\x1b[D";
const char kEnter[] = "\r", kEscape[] = "\x1b";

bool tour(bool ambiguous_wide) {
  std::fflush(stdout);  // or the child writes it again at its exit
  PtyTerminal term(run_child);
  ModelTerminal model(ambiguous_wide);
  if (term.wait_for("\x1b[6n") == std::string::npos) {
    std::printf("no probe\n");
    return false;
  }
  term.send(ambiguous_wide ? "\x1b[1;3R" : "\x1b[1;2R");
  std::vector<Step> steps;
  size_t seen = 0;
  Snapshot before = unknown();
  const auto take = [&](const std::string& name, bool from_nothing = false) {
    const std::string out = term.output().substr(seen);
    seen = term.output().size();
    model.feed(out);
    const Snapshot after = snapshot(model);
    steps.push_back(
        Step{name, out.size(), bound(from_nothing ? unknown() : before, after), after, from_nothing});
    before = after;
  };
  const auto key = [&](const std::string& name, const std::string& bytes, int quiet_ms = 60) {
    term.send(bytes);
    term.read_until_quiet(quiet_ms);
    take(name);
  };
  const auto keys = [&](const std::string& name, const char* bytes, int times) {
    for (int i = 1; i <= times; ++i) key(name + " " + std::to_string(i), bytes);
  };
  const auto type = [&](const std::string& text) {
    for (char c : text) key(std::string("type ") + c, std::string(1, c));
  };
  term.read_until_quiet(150);
  take("start", true);
  keys("menu down", kDown, 8);
  key("menu up", kUp);
  key("menu down", kDown);
  // The mode screen: moves and changes, committed.
  key("mode screen", kEnter);
  key("mode: option right", kRight);
  key("mode: item down", kDown);
  key("mode: option right", kRight);
  key("mode: option left", kLeft);
  keys("mode: item down", kDown, 2);
  key("mode: commit", kEnter);
  // The key screen and its picker.
  key("menu down", kDown);
  key("key screen", kEnter);
  key("keys: column right", kRight);
  keys("keys: function down", kDown, 7);
  key("picker", kEnter);
  keys("picker: right", kRight, 4);
  keys("picker: down", kDown, 4);
  key("picker: refused", kEnter);
  key("picker: CTRL", "c");
  key("picker: taken", kEnter);
  key("keys: commit", "e");
  // The colour screen.
  key("menu down", kDown);
  key("colour screen", kEnter);
  key("colours: right", kRight);
  key("colours: down", kDown);
  key("colours: right", kRight);
  key("colours: commit", kEnter);
  // The system file prompt, cancelled.
  key("menu down", kDown);
  key("system file prompt", kEnter);
  type("/opt/pc98/necai.drv");
  key("ESC: the prompt cancelled", kEscape, 80);
  // The write question, answered no.
  key("menu down", kDown);
  key("system file prompt", kEnter);
  type(g_dir + "/NECAIK1.DRV");
  key("RET: the write question", kEnter, 150);
  key("N: not written", "n", 150);
  // The data file prompt, cancelled.
  key("menu down", kDown);
  key("data file prompt", kEnter);
  type("MEMO.DAT");
  key("ESC: the prompt cancelled", kEscape, 80);
  key("ESC: the exit question", kEscape, 80);
  key("N: the program goes on", "n");
  // A full redraw, as after a resize.
  kill(term.pid(), SIGWINCH);
  term.read_until_quiet(80);
  take("full redraw", true);
  const size_t redraw_step = steps.size() - 1;
  const int redraw_runs = clear_and_runs(steps[redraw_step - 1].picture, steps[redraw_step].picture);
  key("ESC: the exit question", kEscape, 80);
  term.send("y");
  term.wait_for_exit();
  term.read_until_quiet(50, 50);
  take("Y: the program ends");
  if (const char* dump = std::getenv("BENCH_DUMP")) {
    FILE* f = std::fopen((std::string(dump) + (ambiguous_wide ? ".wide" : ".narrow")).c_str(), "wb");
    std::fwrite(term.output().data(), 1, term.output().size(), f);
    std::fclose(f);
  }

  // ncurses for the narrow terminal, whose glyph widths are the C library's.
  std::vector<long> peer;
  if (!ambiguous_wide) {
    std::vector<Snapshot> pictures;
    std::vector<bool> redraws;
    for (const Step& s : steps) {
      pictures.push_back(s.picture);
      redraws.push_back(s.redraw);
    }
    peer = ncurses_bytes(pictures, redraws);
  }

  std::printf("\nterminal bytes: a tour of every screen, East Asian Ambiguous characters drawn %s\n",
              ambiguous_wide ? "wide" : "narrow");
  std::printf("  %-30s %7s %7s %8s\n", "step", "bytes", "bound", peer.empty() ? "" : "ncurses");
  size_t total = 0;
  long total_bound = 0, total_peer = 0;
  int over_peer = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    std::printf("  %-30s %7zu %7d", s.name.c_str(), s.bytes, s.bound);
    if (i < peer.size()) {
      std::printf(" %8ld%s", peer[i], static_cast<long>(s.bytes) > peer[i] ? "  MORE" : "");
      total_peer += peer[i];
      if (static_cast<long>(s.bytes) > peer[i]) ++over_peer;
    }
    std::printf("\n");
    total += s.bytes;
    total_bound += s.bound;
  }
  std::printf("  %-30s %7zu %7ld", "tour", total, total_bound);
  if (!peer.empty()) std::printf(" %8ld", total_peer);
  std::printf("   ratio to the bound %.3f", static_cast<double>(total) / static_cast<double>(total_bound));
  if (!peer.empty())
    std::printf(", to ncurses %.3f", static_cast<double>(total) / static_cast<double>(total_peer));
  std::printf("\n  full redraw: %zu bytes; clearing and writing the runs of other than blanks: %d\n",
              steps[redraw_step].bytes, redraw_runs);
  const double redraw_ratio = static_cast<double>(steps[redraw_step].bytes) / redraw_runs;
  std::printf("  goal: %-44s %6.2f <= %.2f  %s\n", "full redraw / clear and runs", redraw_ratio, 1.1,
              redraw_ratio <= 1.1 ? "met" : "NOT met");
  if (!peer.empty()) {
    std::printf("  goal: %-44s %6d <= %d     %s\n", "steps with more bytes than ncurses", over_peer, 0,
                over_peer == 0 ? "met" : "NOT met");
  } else if (!ambiguous_wide) {
    std::printf("  ncurses could not be set up: no peer\n");
  }
  if (!model.error().empty()) std::printf("  the model terminal found: %s\n", model.error().c_str());
  return true;
}

}  // namespace

// Usage: term_output_bench [program]: without one, this build's.
int main(int argc, char** argv) {
  if (argc > 1) g_program = argv[1];
  TestTempDir dir;
  if (dir.path().empty()) return 1;
  g_dir = dir.path();
  write_file(dir / "NECAIK1.DRV", synthetic_driver(0));
  const bool narrow = tour(false);
  const bool wide = tour(true);
  return narrow && wide ? 0 : 1;
}
