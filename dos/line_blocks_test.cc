#include "dos/line_blocks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Text of lines mostly plain, with each odd byte at the given chance in a
// thousand: a CR, a NUL or a bracket anywhere, CR LF and LF line ends.
std::string random_lines(std::mt19937& rng, size_t size, int odd_per_mille, size_t longest) {
  std::string s;
  std::uniform_int_distribution<int> per_mille(0, 999);
  while (s.size() < size) {
    const size_t length = rng() % (longest + 1);
    for (size_t i = 0; i < length; ++i) {
      if (per_mille(rng) < odd_per_mille) {
        s.push_back("\r\0["[rng() % 3]);
      } else {
        s.push_back(static_cast<char>(rng() % 2 ? 'a' + rng() % 26 : 0x81 + rng() % 100));
      }
    }
    s += rng() % 3 ? "\r\n" : "\n";
  }
  s.resize(size);
  return s;
}

TEST(LineBlocks, MasksAreTheBytes) {
  std::mt19937 rng(5);
  const char alphabet[] = {'\n', '\r', '\0', '[', 'a', '\x81', '\x5B', '\x0A'};
  for (int round = 0; round < 2000; ++round) {
    char block[64];
    for (char& c : block) c = alphabet[rng() % sizeof alphabet];
    const LineMasks got = line_masks(block, '[');
    const LineMasks want = line_masks_bytewise(block, '[');
    ASSERT_EQ(got.lf, want.lf);
    ASSERT_EQ(got.cr, want.cr);
    ASSERT_EQ(got.mark, want.mark);
    ASSERT_EQ(got.nul, want.nul);
  }
}

struct Taken {
  size_t end;  // where the lines taken end, from the start
  std::string out;
  size_t lines;
  bool operator==(const Taken&) const = default;
};

Taken take(const char* (*copier)(const char*, const char*, size_t, char, LineBlockCopy*),
           const std::string& text, size_t limit, size_t room) {
  std::vector<char> in(text.begin(), text.end());
  in.resize(text.size() + kLineBlockSlack, 'z');
  std::vector<char> out(room, '#');
  LineBlockCopy to{out.data(), room, 0, 0};
  const char* const after = copier(in.data(), in.data() + text.size(), limit, '[', &to);
  return {static_cast<size_t>(after - in.data()), std::string(out.data(), to.out), to.lines};
}

// What the lines of text's first bytes give, each its bytes and LF, where
// each is plain: shorter than limit, no NUL, no CR but before its LF, not
// beginning with a bracket. Fails the test where one is not.
void expect_plain_lines(const std::string& text, const Taken& taken, size_t limit) {
  ASSERT_LE(taken.end, text.size());
  ASSERT_TRUE(taken.end == 0 || text[taken.end - 1] == '\n') << "whole lines only";
  std::string want;
  size_t lines = 0;
  size_t start = 0;
  while (start < taken.end) {
    const size_t lf = text.find('\n', start);
    std::string line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LT(line.size(), limit);
    EXPECT_EQ(line.find_first_of(std::string("\r\0", 2)), std::string::npos) << "line " << lines;
    EXPECT_TRUE(line.empty() || line[0] != '[') << "line " << lines;
    want += line + "\n";
    ++lines;
    start = lf + 1;
  }
  EXPECT_EQ(taken.out, want);
  EXPECT_EQ(taken.lines, lines);
}

TEST(LineBlocks, EveryBuildTakesPlainLinesWhole) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    const size_t limit = std::vector<size_t>{65, 66, 100, 511, 4096}[rng() % 5];
    const int odd = std::vector<int>{0, 1, 5, 30}[rng() % 4];
    const size_t longest = std::vector<size_t>{3, 70, 140, 600}[rng() % 4];
    const std::string text = random_lines(rng, rng() % 3000, odd, longest);
    const size_t room = rng() % 4 ? 4000 : 128 + rng() % 300;
    SCOPED_TRACE(testing::Message() << "round " << round << ", limit " << limit << ", room " << room);
    const Taken baseline = take(copy_line_blocks_baseline, text, limit, room);
    expect_plain_lines(text, baseline, limit);
    ASSERT_LE(baseline.out.size() + 64, room);
    // Passed over, the same lines end in the same place, counted the same.
    const size_t all = text.size() + 4096;
    const Taken passed = take(pass_line_blocks_baseline, text, limit, all);
    const Taken unbounded = take(copy_line_blocks_baseline, text, limit, all);
    ASSERT_EQ(passed.end, unbounded.end);
    ASSERT_EQ(passed.lines, unbounded.lines);
#if defined(KANATUNE_AVX2_BLOCKS)
    if (cpu_has_avx2()) {
      ASSERT_EQ(take(copy_line_blocks_avx2, text, limit, room), baseline);
      const Taken passed_avx2 = take(pass_line_blocks_avx2, text, limit, all);
      ASSERT_EQ(passed_avx2.end, unbounded.end);
      ASSERT_EQ(passed_avx2.lines, unbounded.lines);
    }
#endif
  }
}

// Lines only counted end in an LF each, none as long as limit (its CR and
// NUL bytes counted) nor beginning with a bracket; a CR or a NUL inside is
// no reason to stop, so they go at least as far as the lines passed over.
TEST(LineBlocks, CountedLinesAreWholeLinesAndGoOnOverCrsAndNuls) {
  std::mt19937 rng(17);
  for (int round = 0; round < 3000; ++round) {
    const size_t limit = std::vector<size_t>{65, 66, 100, 511, 4096}[rng() % 5];
    const int odd = std::vector<int>{0, 1, 5, 30}[rng() % 4];
    const size_t longest = std::vector<size_t>{3, 70, 140, 600}[rng() % 4];
    const std::string text = random_lines(rng, rng() % 3000, odd, longest);
    SCOPED_TRACE(testing::Message() << "round " << round << ", limit " << limit);
    const size_t all = text.size() + 4096;
    const Taken counted = take(count_line_blocks_baseline, text, limit, all);
    ASSERT_TRUE(counted.end == 0 || text[counted.end - 1] == '\n');
    size_t lines = 0;
    for (size_t start = 0; start < counted.end; ++lines) {
      const size_t lf = text.find('\n', start);
      EXPECT_LT(lf - start, limit) << "line " << lines;
      EXPECT_NE(text[start], '[') << "line " << lines;
      start = lf + 1;
    }
    EXPECT_EQ(counted.lines, lines);
    EXPECT_GE(counted.end, take(pass_line_blocks_baseline, text, limit, all).end);
#if defined(KANATUNE_AVX2_BLOCKS)
    if (cpu_has_avx2()) {
      const Taken counted_avx2 = take(count_line_blocks_avx2, text, limit, all);
      ASSERT_EQ(counted_avx2.end, counted.end);
      ASSERT_EQ(counted_avx2.lines, counted.lines);
    }
#endif
  }
}

TEST(LineBlocks, TakesLongRunsOfPlainLines) {
  // The bulk of a plain note goes in blocks, short of the last two.
  std::mt19937 rng(3);
  const std::string text = random_lines(rng, 100000, 0, 140);
  const Taken taken = take(copy_line_blocks, text, 511, 200000);
  expect_plain_lines(text, taken, 511);
  EXPECT_GT(taken.end + 128 + 141, text.size());
}

}  // namespace
