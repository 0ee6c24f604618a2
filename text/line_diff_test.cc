// The changes between two texts, against a longest common subsequence
// worked out by the textbook table: the changes must turn the one text into
// the other, and, unbounded, be no more than the table says.
#include "text/line_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string text_of(const std::vector<char>& lines) {
  std::string out;
  for (char c : lines) out += std::string(1, c) + "\n";
  return out;
}

size_t lcs_length(const std::vector<char>& a, const std::vector<char>& b) {
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  return t[a.size()][b.size()];
}

// b rebuilt from a and the changes; the lines removed and added.
std::vector<char> apply(const std::vector<char>& a, const std::vector<char>& b,
                        const std::vector<LineChange>& changes, size_t* edits) {
  std::vector<char> out;
  size_t i = 0;
  *edits = 0;
  for (const LineChange& c : changes) {
    EXPECT_GE(c.a, i);
    EXPECT_GT(c.a_count + c.b_count, 0u);
    for (; i < c.a; ++i) out.push_back(a[i]);
    EXPECT_EQ(out.size(), c.b);
    for (size_t j = 0; j < c.b_count; ++j) out.push_back(b[c.b + j]);
    i += c.a_count;
    *edits += c.a_count + c.b_count;
  }
  for (; i < a.size(); ++i) out.push_back(a[i]);
  return out;
}

TEST(LineDiff, ChangesMakeTheOtherTextAndAreFewestUnbounded) {
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    const int letters = 1 + static_cast<int>(random() % 6);
    auto lines = [&](size_t count) {
      std::vector<char> out;
      for (size_t i = 0; i < count; ++i) out.push_back(static_cast<char>('a' + random() % letters));
      return out;
    };
    const std::vector<char> a = lines(random() % 40);
    const std::vector<char> b = round % 3 == 0 ? lines(random() % 40) : [&] {
      // Mostly the same: a few lines removed, changed and added.
      std::vector<char> out;
      for (char c : a) {
        const unsigned r = random() % 10;
        if (r == 0) continue;
        out.push_back(r == 1 ? 'z' : c);
        if (r == 2) out.push_back('y');
      }
      return out;
    }();
    const std::string a_text = text_of(a), b_text = text_of(b);
    const TextLines at = text_lines(a_text), bt = text_lines(b_text);
    SCOPED_TRACE(a_text + "--\n" + b_text);
    const size_t fewest = a.size() + b.size() - 2 * lcs_length(a, b);
    for (int bound : {0, 1, 2, 5}) {
      SCOPED_TRACE(bound);
      size_t edits = 0;
      const std::vector<LineChange> changes = line_changes_bounded(at, bt, bound);
      EXPECT_EQ(apply(a, b, changes, &edits), b);
      if (bound == 0) {
        EXPECT_EQ(edits, fewest);
      } else {
        EXPECT_GE(edits, fewest);
      }
    }
    size_t edits = 0;
    EXPECT_EQ(apply(a, b, line_changes(at, bt), &edits), b);
    EXPECT_EQ(edits, fewest);
  }
}

TEST(LineDiff, LinesOfTexts) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    const TextLines t = text_lines(c.text);
    std::vector<std::string> got;
    for (size_t i = 0; i < t.count(); ++i) got.emplace_back(t.line(i));
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

// Lines of one text only never reach the search: a hundred thousand on
// each side are one change.
TEST(LineDiff, EveryLineChangedIsOneChange) {
  std::string a, b;
  for (int i = 0; i < 100000; ++i) {
    a += "a" + std::to_string(i) + "\n";
    b += "b" + std::to_string(i) + "\n";
  }
  const std::vector<LineChange> changes = line_changes(text_lines(a), text_lines(b));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].a_count, 100000u);
  EXPECT_EQ(changes[0].b_count, 100000u);
}

}  // namespace
