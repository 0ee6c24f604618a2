// What kanatune writes to a terminal, measured against the least it could.
// Replays a tour through a pseudo-terminal: start, 11 menu moves, open the
// path prompt, type 23 characters, ESC, ESC; then a full redraw. Once for a
// terminal that draws East Asian Ambiguous characters narrow, once for one
// that draws them wide. Given the path of a kanatune binary, measures that
// one instead.
//
// The bound of each step comes from the picture before and after it, as a
// model terminal shows them: every changed cell in the terminal's charset,
// one cursor move per run of changed cells (the shortest sequence), the
// shortest attribute change where the look changes, the final cursor
// place, and the cursor's visibility and shape where they change.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/main_menu.h"
#include "machine/machine.h"
#include "terminal/terminal_machine.h"
#include "testing/model_terminal.h"
#include "testing/pty_terminal.h"

namespace {

using Cell = ModelTerminal::Cell;
using Style = ModelTerminal::Style;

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
  s.cells.assign(ModelTerminal::kRows, std::vector<Cell>(ModelTerminal::kColumns));
  for (int r = 0; r < ModelTerminal::kRows; ++r) {
    for (int c = 0; c < ModelTerminal::kColumns; ++c) s.cells[r][c] = t.at(r, c);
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
  s.cells.assign(ModelTerminal::kRows, std::vector<Cell>(ModelTerminal::kColumns));
  s.style_known = false;
  return s;
}

int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }
// CSI n X with n left out where it is 1.
int csi_count(int n) { return 3 + (n == 1 ? 0 : digits(n)); }

int cup(int row, int col) {
  int n = 3;
  if (row > 0) n += digits(row + 1);
  if (col > 0) n += 1 + digits(col + 1);
  return n;
}

int along(int from, int to) {
  if (from == to) return 0;
  int best = csi_count(to + 1);  // CHA
  if (to == 0) best = 1;         // CR
  if (to > from) best = std::min(best, csi_count(to - from));
  if (to < from) best = std::min({best, csi_count(from - to), from - to <= 3 ? from - to : 99});
  return best;
}

int move_cost(int row0, int col0, int row, int col) {
  int best = cup(row, col);
  if (row0 < 0) return best;
  const int vertical = row == row0 ? 0 : row > row0 ? std::min(row - row0, csi_count(row - row0))
                                                    : csi_count(row0 - row);
  if (col0 >= 0) best = std::min(best, vertical + along(col0, col));
  best = std::min(best, 1 + vertical + along(0, col));  // CR first
  if (row == row0) best = std::min(best, csi_count(col + 1));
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

// Whether a cell drawn in the terminal's current style shows as wanted.
bool drawn_right(const Style& current, const Cell& want) {
  Cell drawn = want;
  drawn.style = current;
  return ModelTerminal::looks_same(drawn, want);
}

int bound(const Snapshot& a, const Snapshot& b) {
  int cost = 0;
  int row = a.row, col = a.col;
  Style style = a.style;
  bool style_known = a.style_known;
  for (int r = 0; r < ModelTerminal::kRows; ++r) {
    for (int c = 0; c < ModelTerminal::kColumns;) {
      const Cell& want = b.cells[r][c];
      const bool changed = !ModelTerminal::looks_same(a.cells[r][c], want) ||
                           (c + 1 < ModelTerminal::kColumns && b.cells[r][c + 1].continuation &&
                            !ModelTerminal::looks_same(a.cells[r][c + 1], b.cells[r][c + 1]));
      if (!changed || want.continuation) {
        ++c;
        continue;
      }
      if (row != r || col != c) cost += move_cost(row, col, r, c);
      if (!style_known || !drawn_right(style, want)) {
        cost += sgr_cost(style, style_known, want.style);
        style = want.style;
        style_known = true;
      }
      cost += static_cast<int>(want.glyph.size());
      const int width = c + 1 < ModelTerminal::kColumns && b.cells[r][c + 1].continuation ? 2 : 1;
      c += width;
      row = r;
      col = c < ModelTerminal::kColumns ? c : -1;
    }
  }
  if (b.visible && (row != b.row || col != b.col)) cost += move_cost(row, col, b.row, b.col);
  if (a.visible != b.visible) cost += 6;
  if (a.shape != b.shape) cost += 5;
  return cost;
}

struct Step {
  std::string name;
  size_t bytes;
  int bound;
};

// Another build of the program to measure instead, from the command line.
const char* g_program = nullptr;

void run_child() {
  setenv("LANG", "C.UTF-8", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("TERM", "xterm-256color", 1);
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

void tour(bool ambiguous_wide) {
  std::fflush(stdout);  // or the child writes it again at its exit
  PtyTerminal term(run_child);
  ModelTerminal model(ambiguous_wide);
  if (term.wait_for("\x1b[6n") == std::string::npos) {
    std::printf("no probe\n");
    return;
  }
  term.send(ambiguous_wide ? "\x1b[1;3R" : "\x1b[1;2R");
  std::vector<Step> steps;
  size_t seen = 0;
  Snapshot before = unknown();
  auto take = [&](const std::string& name, bool from_nothing) {
    const std::string out = term.output().substr(seen);
    seen = term.output().size();
    model.feed(out);
    const Snapshot after = snapshot(model);
    steps.push_back(Step{name, out.size(), bound(from_nothing ? unknown() : before, after)});
    before = after;
  };
  term.read_until_quiet(150);
  take("start", true);
  for (int i = 1; i <= 11; ++i) {
    term.send("\x1b[B");
    term.read_until_quiet(60);
    take("menu move " + std::to_string(i), false);
  }
  term.send("\r");
  term.read_until_quiet(60);
  take("open the path prompt", false);
  const std::string typed = "/opt/pc98/dos/necai.drv";
  for (char c : typed) {
    term.send(std::string(1, c));
    term.read_until_quiet(60);
    take(std::string("type ") + c, false);
  }
  term.send("\x1b");
  term.read_until_quiet(80);
  take("ESC: the prompt cancelled", false);
  // A full redraw, as after a resize.
  kill(term.pid(), SIGWINCH);
  term.read_until_quiet(80);
  const std::string redraw = term.output().substr(seen);
  seen = term.output().size();
  model.feed(redraw);
  const Snapshot redrawn = snapshot(model);
  const int redraw_bound = bound(unknown(), redrawn);
  before = redrawn;
  term.send("\x1b");
  term.wait_for_exit();
  take("ESC: the program ends", false);
  if (const char* dump = std::getenv("BENCH_DUMP")) {
    FILE* f = std::fopen((std::string(dump) + (ambiguous_wide ? ".wide" : ".narrow")).c_str(), "wb");
    std::fwrite(term.output().data(), 1, term.output().size(), f);
    std::fclose(f);
  }

  std::printf("Terminal drawing East Asian Ambiguous characters %s\n", ambiguous_wide ? "wide" : "narrow");
  std::printf("  %-28s %7s %7s\n", "step", "bytes", "bound");
  size_t total = 0;
  long total_bound = 0;
  for (const Step& s : steps) {
    std::printf("  %-28s %7zu %7d\n", s.name.c_str(), s.bytes, s.bound);
    total += s.bytes;
    total_bound += s.bound;
  }
  std::printf("  %-28s %7zu %7ld   ratio %.3f\n", "tour", total, total_bound,
              static_cast<double>(total) / static_cast<double>(total_bound));
  const size_t after = total - steps[0].bytes;
  const long after_bound = total_bound - steps[0].bound;
  std::printf("  %-28s %7zu %7ld   ratio %.3f\n", "tour after the first picture", after, after_bound,
              static_cast<double>(after) / static_cast<double>(after_bound));
  std::printf("  %-28s %7zu %7d   ratio %.3f\n", "full redraw", redraw.size(), redraw_bound,
              static_cast<double>(redraw.size()) / redraw_bound);
  if (!model.error().empty()) std::printf("  the model terminal found: %s\n", model.error().c_str());
  std::printf("\n");
}

}  // namespace

// Usage: term_output_bench [program]: without one, this build's.
int main(int argc, char** argv) {
  if (argc > 1) g_program = argv[1];
  tour(false);
  tour(true);
}
