#include "text/line_diff.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <new>

namespace {

// Lines as numbers, equal lines the same number, so that the search
// compares numbers.
struct Numbered {
  std::vector<int32_t> a;
  std::vector<int32_t> b;
  std::vector<uint8_t> sides;  // per number: 1 when in a, 2 when in b
};

Numbered number_lines(const TextLines& a, const TextLines& b) {
  const size_t total = a.count() + b.count();
  if (total >= INT32_MAX / 2) throw std::bad_alloc();
  size_t slots = 16;
  while (slots < 2 * total) slots *= 2;
  struct Class {
    size_t hash;
    std::string_view text;
  };
  std::vector<Class> classes;
  std::vector<int32_t> table(slots, -1);
  Numbered out;
  out.a.resize(a.count());
  out.b.resize(b.count());
  const auto number = [&](std::string_view line, uint8_t side) {
    const size_t hash = std::hash<std::string_view>()(line);
    size_t slot = hash & (slots - 1);
    while (table[slot] >= 0) {
      const Class& c = classes[static_cast<size_t>(table[slot])];
      if (c.hash == hash && c.text == line) {
        out.sides[static_cast<size_t>(table[slot])] |= side;
        return table[slot];
      }
      slot = (slot + 1) & (slots - 1);
    }
    table[slot] = static_cast<int32_t>(classes.size());
    classes.push_back({hash, line});
    out.sides.push_back(side);
    return table[slot];
  };
  for (size_t i = 0; i < a.count(); ++i) out.a[i] = number(a.line(i), 1);
  for (size_t i = 0; i < b.count(); ++i) out.b[i] = number(b.line(i), 2);
  return out;
}

// The shortest edit script between x and y, Myers' search from both ends,
// each part split at the middle of its script, in memory linear in the
// lines. A part whose search passes too_expensive edits is split where the
// search got furthest instead.
class Search {
 public:
  Search(const std::vector<int32_t>& x, const std::vector<int32_t>& y, int too_expensive)
      : x_(x.data()),
        y_(y.data()),
        too_expensive_(too_expensive),
        fd_(x.size() + y.size() + 3),
        bd_(x.size() + y.size() + 3),
        offset_(static_cast<int>(y.size()) + 1),
        x_changed_(x.size()),
        y_changed_(y.size()) {}

  void run() {
    struct Part {
      int xoff, xlim, yoff, ylim;
      bool minimal;
    };
    std::vector<Part> parts{
        {0, static_cast<int>(x_changed_.size()), 0, static_cast<int>(y_changed_.size()), false}};
    while (!parts.empty()) {
      Part p = parts.back();
      parts.pop_back();
      while (p.xoff < p.xlim && p.yoff < p.ylim && x_[p.xoff] == y_[p.yoff]) {
        ++p.xoff;
        ++p.yoff;
      }
      while (p.xoff < p.xlim && p.yoff < p.ylim && x_[p.xlim - 1] == y_[p.ylim - 1]) {
        --p.xlim;
        --p.ylim;
      }
      if (p.xoff == p.xlim || p.yoff == p.ylim) {
        mark(p.xoff, p.xlim, p.yoff, p.ylim);
        continue;
      }
      const Split s = split(p.xoff, p.xlim, p.yoff, p.ylim, p.minimal);
      // A split that makes no part smaller would search forever: all changed.
      const bool inside = s.x >= p.xoff && s.x <= p.xlim && s.y >= p.yoff && s.y <= p.ylim;
      const bool corner = (s.x == p.xoff && s.y == p.yoff) || (s.x == p.xlim && s.y == p.ylim);
      if (!inside || corner) {
        mark(p.xoff, p.xlim, p.yoff, p.ylim);
        continue;
      }
      parts.push_back({p.xoff, s.x, p.yoff, s.y, s.lo_minimal});
      parts.push_back({s.x, p.xlim, s.y, p.ylim, s.hi_minimal});
    }
  }

  std::vector<uint8_t>& x_changed() { return x_changed_; }
  std::vector<uint8_t>& y_changed() { return y_changed_; }

 private:
  struct Split {
    int x, y;
    bool lo_minimal, hi_minimal;
  };

  void mark(int xoff, int xlim, int yoff, int ylim) {
    std::fill(x_changed_.begin() + xoff, x_changed_.begin() + xlim, 1);
    std::fill(y_changed_.begin() + yoff, y_changed_.begin() + ylim, 1);
  }

  int& fd(int k) { return fd_[static_cast<size_t>(k + offset_)]; }
  int& bd(int k) { return bd_[static_cast<size_t>(k + offset_)]; }

  // Diagonal k holds the points with x - y == k; fd(k) is the furthest x
  // the forward search reached on it, bd(k) the least the backward one did.
  Split split(int xoff, int xlim, int yoff, int ylim, bool minimal) {
    const int dmin = xoff - ylim, dmax = xlim - yoff;
    const int fmid = xoff - yoff, bmid = xlim - ylim;
    const bool odd = ((fmid - bmid) & 1) != 0;
    int fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    fd(fmid) = xoff;
    bd(bmid) = xlim;
    for (int cost = 1;; ++cost) {
      if (fmin > dmin) {
        fd(--fmin - 1) = -1;
      } else {
        ++fmin;
      }
      if (fmax < dmax) {
        fd(++fmax + 1) = -1;
      } else {
        --fmax;
      }
      for (int k = fmax; k >= fmin; k -= 2) {
        const int lo = fd(k - 1), hi = fd(k + 1);
        int x = lo >= hi ? lo + 1 : hi;
        int y = x - k;
        while (x < xlim && y < ylim && x_[x] == y_[y]) {
          ++x;
          ++y;
        }
        fd(k) = x;
        if (odd && bmin <= k && k <= bmax && bd(k) <= x) return {x, y, true, true};
      }
      if (bmin > dmin) {
        bd(--bmin - 1) = INT_MAX;
      } else {
        ++bmin;
      }
      if (bmax < dmax) {
        bd(++bmax + 1) = INT_MAX;
      } else {
        --bmax;
      }
      for (int k = bmax; k >= bmin; k -= 2) {
        const int lo = bd(k - 1), hi = bd(k + 1);
        int x = lo < hi ? lo : hi - 1;
        int y = x - k;
        while (x > xoff && y > yoff && x_[x - 1] == y_[y - 1]) {
          --x;
          --y;
        }
        bd(k) = x;
        if (!odd && fmin <= k && k <= fmax && x <= fd(k)) return {x, y, true, true};
      }
      if (minimal || too_expensive_ <= 0 || cost < too_expensive_) continue;
      // Too costly: the point either search took furthest, the part before
      // it (or after it) cheap enough to search to the end.
      long forward_best = -1, backward_best = LONG_MAX;
      int forward_x = xoff, backward_x = xlim;
      for (int k = fmax; k >= fmin; k -= 2) {
        int x = std::min(fd(k), xlim);
        int y = x - k;
        if (y > ylim) {
          x = ylim + k;
          y = ylim;
        }
        if (forward_best < static_cast<long>(x) + y) {
          forward_best = static_cast<long>(x) + y;
          forward_x = x;
        }
      }
      for (int k = bmax; k >= bmin; k -= 2) {
        int x = std::max(xoff, bd(k));
        int y = x - k;
        if (y < yoff) {
          x = yoff + k;
          y = yoff;
        }
        if (static_cast<long>(x) + y < backward_best) {
          backward_best = static_cast<long>(x) + y;
          backward_x = x;
        }
      }
      if (static_cast<long>(xlim) + ylim - backward_best < forward_best - (static_cast<long>(xoff) + yoff)) {
        return {forward_x, static_cast<int>(forward_best - forward_x), true, false};
      }
      return {backward_x, static_cast<int>(backward_best - backward_x), false, true};
    }
  }

  const int32_t* x_;
  const int32_t* y_;
  int too_expensive_;
  std::vector<int> fd_;
  std::vector<int> bd_;
  int offset_;
  std::vector<uint8_t> x_changed_;
  std::vector<uint8_t> y_changed_;
};

// The lines of one side found in the other, as numbers, with where each
// came from.
void keep_shared(const std::vector<int32_t>& lines, const std::vector<uint8_t>& sides, uint8_t other,
                 std::vector<int32_t>* kept, std::vector<size_t>* from) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if ((sides[static_cast<size_t>(lines[i])] & other) == 0) continue;
    kept->push_back(lines[i]);
    from->push_back(i);
  }
}

}  // namespace

TextLines text_lines(std::string_view text) {
  TextLines lines;
  lines.text = text;
  size_t start = 0;
  while (start < text.size()) {
    lines.starts.push_back(start);
    const size_t end = text.find('\n', start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
  }
  if (!lines.starts.empty()) lines.starts.push_back(start);
  return lines;
}

std::vector<LineChange> line_changes(const TextLines& a, const TextLines& b) {
  // As diff(1): about twice the square root of the lines, never under 4096.
  int bound = 1;
  for (size_t n = a.count() + b.count() + 3; n != 0; n >>= 2) bound <<= 1;
  return line_changes_bounded(a, b, std::max(bound, 4096));
}

std::vector<LineChange> line_changes_bounded(const TextLines& a, const TextLines& b, int too_expensive) {
  const size_t n = a.count(), m = b.count();
  std::vector<uint8_t> a_changed(n, 1), b_changed(m, 1);
  {
    const Numbered numbered = number_lines(a, b);
    std::vector<int32_t> x, y;
    std::vector<size_t> x_from, y_from;
    keep_shared(numbered.a, numbered.sides, 2, &x, &x_from);
    keep_shared(numbered.b, numbered.sides, 1, &y, &y_from);
    Search search(x, y, too_expensive);
    search.run();
    for (size_t i = 0; i < x.size(); ++i) a_changed[x_from[i]] = search.x_changed()[i];
    for (size_t i = 0; i < y.size(); ++i) b_changed[y_from[i]] = search.y_changed()[i];
  }
  // The lines left unchanged pair up in order; between them, the changes.
  std::vector<LineChange> changes;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && !a_changed[i] && !b_changed[j]) {
      ++i;
      ++j;
      continue;
    }
    LineChange c;
    c.a = i;
    c.b = j;
    while (i < n && a_changed[i]) ++i;
    while (j < m && b_changed[j]) ++j;
    c.a_count = i - c.a;
    c.b_count = j - c.b;
    if (c.a_count == 0 && c.b_count == 0) {
      // Unpaired unchanged lines cannot be: the rest is one change.
      c.a_count = n - i;
      c.b_count = m - j;
      i = n;
      j = m;
    }
    changes.push_back(c);
  }
  return changes;
}
