// The text reader on any bytes, its ways of reading mixed as the input says:
// byte by byte, a line at a time and many lines at once into rooms of every
// size. Whatever the mix, the lines are the bytes text_getc gives, and many
// lines at once are only plain lines, written within their room.
#include <cstring>
#include <string>
#include <vector>

#include "files/text_stream.h"
#include "testing/files.h"
#include "testing/fuzz_support.h"

namespace {

std::string path;

constexpr size_t kLimits[] = {1, 7, 64, 65, 66, 100, 511, kTextLineLimit};
constexpr size_t kGuard = 64;

// The next line as text_getc tells it: up to limit bytes, up to and with
// the first LF, which is dropped. False at the end.
bool next_by_bytes(TextReader* in, size_t limit, std::string* line, bool* failed) {
  line->clear();
  while (line->size() < limit) {
    const int c = text_getc(in);
    if (c == kTextError) *failed = true;
    if (c < 0) break;
    line->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (line->empty()) return false;
  if (line->back() == '\n') line->pop_back();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  write_seeds_when_asked({
      std::string("\x06\x39") + "ab\r\ncd\n\n\r\n[x\r\nef\r\r\ngh\x1Aij",
      std::string("\x07\xE4") + std::string(600, 'n') + "\r\n" + std::string(70, 'm') + "\r\n[\r\n\0z\n",
      std::string("\x02\x1B") + std::string(64, 'a') + "\r\n" + std::string(63, 'b') + "\r" +
          std::string(5000, 'c'),
  });
  path = fuzz_scratch_dir() + "/T.TXT";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const size_t limit = kLimits[input.byte() % (sizeof kLimits / sizeof kLimits[0])];
  uint32_t schedule = input.byte();
  write_file(path, input.rest());
  TextReader* mixed = text_open(path.c_str());
  TextReader* bytes = text_open(path.c_str());
  FUZZ_CHECK(mixed && bytes);
  std::vector<char> room(kTextCopyRoom + 9000 + kGuard);
  std::string want;
  bool failed = false;
  for (int step = 0;; ++step) {
    const uint32_t way = schedule % 5;
    schedule = schedule * 1103515245u + 12345u;
    if (way == 0) {
      const int c = text_getc(mixed);
      FUZZ_CHECK(c == text_getc(bytes));
      if (c < 0) break;
    } else if (way <= 2) {
      TextLine line{};
      const int status = text_read_line(mixed, limit, &line);
      const bool more = next_by_bytes(bytes, limit, &want, &failed);
      FUZZ_CHECK(status == (more ? 0 : kTextEnd));
      if (!more) break;
      FUZZ_CHECK(std::string(line.text, line.length) == want);
    } else {
      const size_t space = way == 3 ? kTextCopySlack + (schedule >> 8) % 400 : kTextCopyRoom + 9000;
      std::memset(room.data() + space, '#', kGuard);
      size_t lines = 0;
      const size_t out = text_copy_lines(mixed, limit, '[', room.data(), space, &lines);
      for (size_t i = 0; i < kGuard; ++i) FUZZ_CHECK(room[space + i] == '#');
      FUZZ_CHECK(lines == 0 || out < space);
      size_t at = 0;
      for (size_t i = 0; i < lines; ++i) {
        FUZZ_CHECK(next_by_bytes(bytes, limit, &want, &failed));
        FUZZ_CHECK(want.find('\0') == std::string::npos && (want.empty() || want[0] != '['));
        FUZZ_CHECK(at + want.size() + 1 <= out);
        FUZZ_CHECK(std::memcmp(room.data() + at, want.data(), want.size()) == 0 &&
                   room[at + want.size()] == '\n');
        at += want.size() + 1;
      }
      FUZZ_CHECK(at == out);
    }
  }
  FUZZ_CHECK(!failed);
  text_close(mixed);
  text_close(bytes);
  return 0;
}
