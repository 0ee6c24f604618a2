#include "files/text_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/temp_dir.h"

namespace {

// What a line is, told byte by byte with text_getc: up to limit bytes, up
// to and with the first LF, which is then dropped.
struct ByteLines {
  TextReader* in;
  int next(size_t limit, std::string* text) {
    text->clear();
    while (text->size() < limit) {
      const int c = text_getc(in);
      if (c == kTextError) return kTextError;
      if (c == kTextEnd) {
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
// inside and around the line ends, NULs, brackets, and now and then a 0x1A;
// where plain, the odd bytes inside lines are rare.
std::string random_text(std::mt19937& rng, size_t limit, size_t size, bool plain = false) {
  std::string s;
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> pick_byte(0, plain ? 2999 : 99);
  while (s.size() < size) {
    const int kind = pick(rng);
    size_t length;
    if (kind < 40) {
      length = limit + pick(rng) % 5 - std::min<size_t>(limit, 2);
    } else if (kind < 50) {
      length = limit * (2 + pick(rng) % 3) + pick(rng) % 3;
    } else {
      length = pick(rng) % (limit + 1);
    }
    for (size_t i = 0; i < length; ++i) {
      const int b = pick_byte(rng);
      s.push_back(b < 4 ? '\r' : b < 5 ? '\0' : b < 7 ? '[' : static_cast<char>('a' + b % 26));
    }
    const int ending = pick(rng);
    s += ending < 60 ? "\r\n" : ending < 85 ? "\n" : ending < 95 ? "\r\r\n" : "";
    if (pick(rng) == 0 && pick(rng) < 20) s.push_back('\x1A');
  }
  return s;
}

// Room for text_copy_lines: too little for a line, a few lines, and enough
// to read straight into.
size_t random_room(std::mt19937& rng) {
  switch (rng() % 3) {
    case 0: return kTextCopySlack + rng() % 300;
    case 1: return 5000 + rng() % 3000;
    default: return kTextCopyRoom + 4100 + rng() % 300000;
  }
}

TEST(TextReader, LinesAreTheBytesTextGetcGives) {
  TestTempDir dir;
  const std::string path = dir / "T.TXT";
  std::mt19937 rng(13);
  std::vector<char> room(kTextCopyRoom + 310000 + 64);
  for (size_t limit : {size_t{1}, size_t{2}, size_t{7}, size_t{64}, size_t{65}, size_t{511}, kTextLineLimit}) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{600}, size_t{4095}, size_t{4097}, size_t{13000},
                        size_t{70000}, size_t{400000}, size_t{1500000}}) {
      for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(testing::Message() << "limit " << limit << ", size " << size << ", round " << round);
        dir.write("T.TXT", random_text(rng, limit, size, round % 2 == 1));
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
            ASSERT_EQ(c, text_getc(bytes)) << "after line " << count;
            if (c < 0) break;
            continue;
          }
          // Now and then many lines at once, each as text_read_line would
          // give it and its LF; never one that begins with the stop byte.
          if (rng() % 4 == 0) {
            const size_t space = random_room(rng);
            std::fill(room.begin() + static_cast<long>(space), room.begin() + static_cast<long>(space) + 64, '#');
            size_t copied = 0;
            const size_t bytes = text_copy_lines(lines, limit, '[', room.data(), space, &copied);
            ASSERT_TRUE(copied == 0 || bytes < space) << "a NUL fits behind, after line " << count;
            ASSERT_EQ(std::string(room.data() + space, 64), std::string(64, '#')) << "after line " << count;
            size_t at = 0;
            for (size_t i = 0; i < copied; ++i) {
              ASSERT_EQ(expected.next(limit, &want), 0) << "line " << count;
              ASSERT_LE(at + want.size() + 1, bytes) << "line " << count;
              ASSERT_EQ(std::string(room.data() + at, want.size() + 1), want + "\n") << "line " << count;
              ASSERT_TRUE(want.empty() || want[0] != '[') << "line " << count;
              ASSERT_EQ(want.find('\0'), std::string::npos) << "line " << count;
              at += want.size() + 1;
              ++count;
            }
            ASSERT_EQ(at, bytes) << "line " << count;
            continue;
          }
          // Now and then the same passed over, only counted.
          if (rng() % 8 == 0) {
            const size_t passed = text_pass_lines(lines, limit, '[');
            for (size_t i = 0; i < passed; ++i) {
              ASSERT_EQ(expected.next(limit, &want), 0) << "line " << count;
              ASSERT_LT(want.size(), limit) << "line " << count;
              ASSERT_TRUE(want.empty() || want[0] != '[') << "line " << count;
              ASSERT_EQ(want.find('\0'), std::string::npos) << "line " << count;
              ++count;
            }
            continue;
          }
          TextLine got{};
          const int status = text_read_line(lines, limit, &got);
          ASSERT_EQ(status, expected.next(limit, &want)) << "line " << count;
          if (status != 0) break;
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
  EXPECT_EQ(std::string(line.text, line.length), "ab" + std::string(509, 'c'));
  ASSERT_EQ(text_read_line(in, 511, &line), 0);
  EXPECT_EQ(std::string(line.text, line.length), std::string(189, 'c'));
  EXPECT_EQ(text_read_line(in, 511, &line), kTextEnd);
  text_close(in);
}

// A read that fails while the lines are read straight into the room is
// reported, however many lines went before; nothing is taken for the end.
TEST(TextReader, AReadErrorWhileReadingAheadStays) {
  TestTempDir dir;
  const std::string path = dir / "T.TXT";
  std::string text;
  for (int i = 0; text.size() < 1000000; ++i) text += std::string(static_cast<size_t>(i % 97), 'x') + "\r\n";
  dir.write("T.TXT", text);
  std::string lf_text;
  for (char c : text) {
    if (c != '\r') lf_text.push_back(c);
  }
  std::vector<char> room(4 << 20);
  for (int reads_before : {0, 1, 3}) {
    SCOPED_TRACE(testing::Message() << reads_before << " reads before the fault");
    TextReader* in = text_open(path.c_str());
    ASSERT_NE(in, nullptr);
    FaultyFileSystem files;
    int reads = 0;
    files.before_call = [&](size_t, FileOp op) {
      if (op == FileOp::read && reads++ == reads_before) files.fail_next(FileOp::read);
    };
    std::string got;
    int status = 0;
    for (;;) {
      size_t copied = 0;
      got.append(room.data(), text_copy_lines(in, 511, '[', room.data(), room.size(), &copied));
      if (copied > 0) continue;
      TextLine line{};
      if ((status = text_read_line(in, 511, &line)) != 0) break;
      got.append(line.text, line.length).push_back('\n');
    }
    text_close(in);
    EXPECT_EQ(status, kTextError);
    EXPECT_LT(got.size(), text.size() / 2);
    EXPECT_EQ(got, lf_text.substr(0, got.size())) << "the lines before the fault are as they are";
  }
}

TEST(TextReader, AReadErrorStays) {
  TestTempDir dir;
  const std::string path = dir / "T.TXT";
  dir.write("T.TXT", std::string(10000, 'x'));
  TextReader* in = text_open(path.c_str());
  ASSERT_NE(in, nullptr);
  TextLine line{};
  FaultyFileSystem files;
  files.fail_next(FileOp::read);
  EXPECT_EQ(text_read_line(in, 511, &line), kTextError);
  EXPECT_EQ(text_read_line(in, 511, &line), kTextError);
  EXPECT_EQ(text_getc(in), kTextError);
  text_close(in);
  EXPECT_EQ(text_read_line(nullptr, 511, &line), kTextError);
}

}  // namespace
