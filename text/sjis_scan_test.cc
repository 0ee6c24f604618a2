#include "text/sjis_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* name;
  std::string bytes;
  bool sjis;   // goes on as Shift-JIS to its end
  bool trail;  // ends waiting for a trail byte
  bool high = true;  // has a byte not ASCII
};

const Case kCases[] = {
    {"ASCII", "[KANATUNE 01.01]\r\n", true, false, false},
    {"control bytes are ASCII", std::string("\0\x1A\x7F", 3), true, false, false},
    {"half-width katakana", "\xA1\xB1\xDF", true, false},
    {"a pair", "\x82\xA0", true, false},
    {"the lowest and highest trail", "\x81\x40\xFC\xFC", true, false},
    {"a trail that is a lead byte", "\x88\x9F", true, false},
    {"a lead byte at the end", "a\x88", true, true},
    {"three bytes that may lead", "\x81\x81\x81", true, true},
    {"four bytes that may lead", "\x81\x81\x81\x81", true, false},
    {"a lead then a kana trail", "\xE0\xA1", true, false},
    {"80 alone", "a\x80", false, false},
    {"A0 alone", "\xA0", false, false},
    {"FD alone", "\xFD", false, false},
    {"FF after a pair", "\x82\xA0\xFF", false, false},
    {"a trail below 40", "\x82\x3F", false, false},
    {"7F as a trail", "\x82\x7F", false, false},
    {"FD as a trail", "\x82\xFD", false, false},
    {"a line end as a trail", "\x82\n", false, false},
    {"UTF-8 and a line end", "\xE3\x81\x82\n", false, false},
    {"UTF-8 that reads as kana", "\xC3\xA9", true, false},
};

using Scan = bool (*)(SjisScan*, const char*, size_t);

struct Form {
  const char* name;
  Scan scan;
};

const Form kForms[] = {{"bytewise", sjis_scan_bytewise},
                       {"blocks", sjis_scan_blocks_avx2},
                       {"picked", sjis_scan_goes_on}};

// The bytes after `before` bytes of ASCII and followed by ASCII, so that
// every case falls across each place of a 64-byte step; given whole and in
// two pieces cut anywhere.
TEST(SjisScan, TellsShiftJisWhereverItStands) {
  for (const Form& form : kForms) {
    if (form.scan == sjis_scan_blocks_avx2 && !sjis_scan_has_avx2()) continue;
    for (const Case& c : kCases) {
      for (size_t before = 0; before < 140; before += (before < 70 ? 1 : 13)) {
        // A case that ends waiting takes an ASCII byte as a trail after it.
        const std::string after = c.trail ? "" : std::string(150, 'x');
        const std::string bytes = std::string(before, 'k') + c.bytes + after;
        for (size_t cut = 0; cut <= bytes.size(); cut += (cut < 200 ? 1 : 37)) {
          SjisScan scan;
          const bool first = form.scan(&scan, bytes.data(), cut);
          const bool sjis = first && form.scan(&scan, bytes.data() + cut, bytes.size() - cut);
          SCOPED_TRACE(std::string(form.name) + ", " + c.name + ", after " + std::to_string(before) +
                       ", cut at " + std::to_string(cut));
          ASSERT_EQ(sjis, c.sjis);
          if (sjis) {
            EXPECT_EQ(scan.trail, c.trail);
            EXPECT_EQ(scan.high, c.high);
          }
        }
      }
    }
  }
}

TEST(SjisScan, AsciiIsNotHigh) {
  for (const Form& form : kForms) {
    const std::string bytes(1000, 'a');
    SjisScan scan;
    EXPECT_TRUE(form.scan(&scan, bytes.data(), bytes.size())) << form.name;
    EXPECT_FALSE(scan.high) << form.name;
    EXPECT_FALSE(scan.trail) << form.name;
  }
}

bool lead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool single(int b) { return b <= 0x7F || (b >= 0xA1 && b <= 0xDF); }
bool trail(int b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Every byte after every byte, each pair at both halves of a step.
TEST(SjisScan, EveryPairOfBytes) {
  for (const Form& form : kForms) {
    if (form.scan == sjis_scan_blocks_avx2 && !sjis_scan_has_avx2()) continue;
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        const bool pair_ok = lead(a) ? trail(b) : single(a) && (lead(b) || single(b));
        const bool waits = !lead(a) && lead(b);
        for (const size_t at : {size_t{0}, size_t{31}, size_t{62}, size_t{63}}) {
          std::string bytes(128, ' ');
          bytes[at] = static_cast<char>(a);
          bytes[at + 1] = static_cast<char>(b);
          SjisScan scan;
          const bool sjis = form.scan(&scan, bytes.data(), bytes.size());
          // A byte that waits takes the space after it as its trail, which it cannot be.
          ASSERT_EQ(sjis, pair_ok && !waits) << form.name << std::hex << " " << a << " " << b << " at " << at;
        }
      }
    }
  }
}

}  // namespace
