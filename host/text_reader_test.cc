/*
 * Checks text_read_line against text_getc, the simpler reader of the same stream. Random files are
 * opened twice; one stream is read by lines, the other byte by byte through ByteLines, and both
 * advance in step, so the first difference stops the test. Two fixed cases add long runs of CRs
 * and a failing read.
 */
#include "host/text_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace {

// What a line is, told byte by byte with text_getc: up to limit bytes, up
// to and with the first LF, which is then dropped.
struct ByteLines {
  TextReader* in;
  // The LF counts towards limit: "ab" and an LF are one line at limit 3, but at limit 2 they are
  // "ab" and then an empty line.
  int next(size_t limit, std::string* text) {
    text->clear();
    while (text->size() < limit) {
      const int c = text_getc(in);
      if (c == kTextError) return kTextError;
      if (c == kTextEnd) {
        // Bytes gathered before the end still make a line; kTextEnd waits for the next call.
        if (text->empty()) return kTextEnd;
        break;
      }
      text->push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    if (!text->empty() && text->back() == '\n') text->pop_back();
    return 0;
  }
};

// A file of lines whose lengths gather around the piece size, with CRs
// inside and around the line ends, NULs, brackets, and now and then a 0x1A.
std::string random_text(std::mt19937& rng, size_t limit, size_t size) {
  std::string s;
  std::uniform_int_distribution<int> pick(0, 99);
  while (s.size() < size) {
    const int kind = pick(rng);
    size_t length;
    if (kind < 40) {
      // From limit - 2 to limit + 2; the min keeps limit 1 from wrapping below zero, giving 0 to
      // 4.
      length = limit + pick(rng) % 5 - std::min<size_t>(limit, 2);
    } else if (kind < 50) {
      length = limit * (2 + pick(rng) % 3) + pick(rng) % 3;
    } else {
      length = pick(rng) % (limit + 1);
    }
    for (size_t i = 0; i < length; ++i) {
      const int b = pick(rng);
      s.push_back(b < 4 ? '\r' : b < 5 ? '\0' : b < 7 ? '[' : static_cast<char>('a' + b % 26));
    }
    const int ending = pick(rng);
    s += ending < 60 ? "\r\n" : ending < 85 ? "\n" : ending < 95 ? "\r\r\n" : "";
    // About one line in 500, since nothing behind a 0x1A is read.
    if (pick(rng) == 0 && pick(rng) < 20) s.push_back('\x1A');
  }
  return s;
}

TEST(TextReader, LinesAreTheBytesTextGetcGives) {
  TestTempDir dir;
  const std::string path = dir / "T.TXT";
  std::mt19937 rng(13);
  for (size_t limit : {size_t{1}, size_t{2}, size_t{7}, size_t{511}, kTextLineLimit}) {
    // Sizes fall on either side of the first read of 4096 bytes, and 400000 is more than the
    // buffer holds, so bytes left over get moved to the front.
    for (size_t size : {size_t{0}, size_t{1}, size_t{600}, size_t{4095}, size_t{4097}, size_t{13000},
                        size_t{70000}, size_t{400000}}) {
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "limit " << limit << ", size " << size << ", round " << round);
        dir.write("T.TXT", random_text(rng, limit, size));
        TextReader* lines = text_open(path.c_str());
        TextReader* bytes = text_open(path.c_str());
        ASSERT_NE(lines, nullptr);
        ASSERT_NE(bytes, nullptr);
        ByteLines expected{bytes};
        std::string want;
        int count = 0;
        for (;;) {
          // Now and then a byte alone, which must come from where the line left off.
          if (rng() % 8 == 0) {
            const int c = text_getc(lines);
            // Both streams take the byte, or they would fall out of step.
            ASSERT_EQ(c, text_getc(bytes)) << "after line " << count;
            if (c < 0) break;
            continue;
          }
          TextLine got{};
          const int status = text_read_line(lines, limit, &got);
          ASSERT_EQ(status, expected.next(limit, &want)) << "line " << count;
          if (status != 0) break;
          // Built from the length, since a NUL in the line would cut a C string short.
          ASSERT_EQ(std::string(got.text, got.length), want) << "line " << count;
          ASSERT_EQ(got.text[got.length], '\0');
          ASSERT_EQ(got.holds_nul, want.find('\0') != std::string::npos) << "line " << count;
          ++count;
        }
        TextLine after{};
        EXPECT_EQ(text_read_line(lines, limit, &after), kTextEnd) << "and stays at the end";
        text_close(lines);
        text_close(bytes);
      }
    }
  }
}

TEST(TextReader, ManyCrsAndNoLineEnd) {
  TestTempDir dir;
  const std::string path = dir / "T.TXT";
  // Far more CRs than the buffer holds, then 700 bytes without an LF.
  dir.write("T.TXT", std::string(300000, '\r') + "ab" + std::string(100000, '\r') +
                         std::string(698, 'c') + "\r");
  TextReader* in = text_open(path.c_str());
  ASSERT_NE(in, nullptr);
  TextLine line{};
  ASSERT_EQ(text_read_line(in, 511, &line), 0);
  // The first 511 bytes that are not CR: 2 + 509. That leaves 698 - 509 = 189 for the next line,
  // and the last CR makes no line of its own.
  EXPECT_EQ(std::string(line.text, line.length), "ab" + std::string(509, 'c'));
  ASSERT_EQ(text_read_line(in, 511, &line), 0);
  EXPECT_EQ(std::string(line.text, line.length), std::string(189, 'c'));
  EXPECT_EQ(text_read_line(in, 511, &line), kTextEnd);
  text_close(in);
}

TEST(TextReader, AReadErrorStays) {
  TestTempDir dir;
  const std::string path = dir / "T.TXT";
  dir.write("T.TXT", std::string(10000, 'x'));
  TextReader* in = text_open(path.c_str());
  ASSERT_NE(in, nullptr);
  TextLine line{};
  inject_file_fault(FileFault::read);
  EXPECT_EQ(text_read_line(in, 511, &line), kTextError);
  // The reader's failed flag answers from here on, before another read is tried.
  EXPECT_EQ(text_read_line(in, 511, &line), kTextError);
  EXPECT_EQ(text_getc(in), kTextError);
  text_close(in);
  EXPECT_EQ(text_read_line(nullptr, 511, &line), kTextError);
}

}  // namespace
