// Which lines of one text become which of another: the runs of lines that
// change, found in memory that grows with the lines, not their square. A
// line found in one text only is set aside before the search; the search
// gives up on minimality where it grows too costly, as diff(1) does, and
// then still returns a correct (if longer) set of changes.
#ifndef KANATUNE_TEXT_LINE_DIFF_H_
#define KANATUNE_TEXT_LINE_DIFF_H_

#include <cstddef>
#include <string_view>
#include <vector>

// Where each line of a text starts, and one entry more: a line ends at '\n'
// (not part of it), a last line without one counts as a line.
struct TextLines {
  std::string_view text;
  std::vector<size_t> starts;
  size_t count() const { return starts.empty() ? 0 : starts.size() - 1; }
  std::string_view line(size_t i) const { return text.substr(starts[i], starts[i + 1] - starts[i] - 1); }
};
TextLines text_lines(std::string_view text);

// a_count lines of a from line a replaced by b_count lines of b from line b;
// the lines between two changes are the same in both.
struct LineChange {
  size_t a = 0;
  size_t b = 0;
  size_t a_count = 0;
  size_t b_count = 0;
};

// In order; empty when the lines are the same. Throws std::bad_alloc when
// memory runs out.
std::vector<LineChange> line_changes(const TextLines& a, const TextLines& b);
// The same with the search's bound on its cost given: 0 searches for the
// shortest changes however long it takes.
std::vector<LineChange> line_changes_bounded(const TextLines& a, const TextLines& b, int too_expensive);

#endif  // KANATUNE_TEXT_LINE_DIFF_H_
