// MS-DOS 8.3 names as a directory entry's 11 bytes: eight of name, three
// of extension, blank-padded, in Shift-JIS, with 0x05 standing for a
// leading 0xE5 (which marks a deleted entry).
#include "image/image_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct NameCase {
  const char* what;
  const char* given;
  const char* entry;  // the 11 bytes; nullptr: no 8.3 name
};

// clang-format off
const NameCase kNames[] = {
    {"letters upper-cased", "necaik1.drv", "NECAIK1 DRV"},
    {"a trail byte stays as it is (ピ is 83 73, not 83 53)", "\x83\x73.dat", "\x83\x73      DAT"},
    {"a trail byte that is a backslash", "\x95\x5c", "\x95\x5c      " "   "},
    {"a leading E5 stored as 05", "\xE5\x41.DAT", "\x05\x41      DAT"},
    {"four double-byte characters fill the base name", "\x83\x73\x83\x73\x83\x73\x83\x73.DAT",
     "\x83\x73\x83\x73\x83\x73\x83\x73" "DAT"},
    {"a double-byte character fills the extension's last two bytes", "A.B\x83\x73", "A       B\x83\x73"},
    {"nine bytes of base name", "A\x83\x73\x83\x73\x83\x73\x83\x73", nullptr},
    {"half a character left at the eighth byte", "ABCDEFG\x83\x73", nullptr},
    {"half a character left at the extension's end", "A.BC\x83\x73", nullptr},
    {"two dots", "A.B.C", nullptr},
    {"no base name", ".DAT", nullptr},
    {"a character MS-DOS refuses", "A+B", nullptr},
};
// clang-format on

TEST(ShortName, TheEntryBytesOfANameAreTheFormats) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.what);
    uint8_t bytes[11];
    const bool fits = short_name_bytes(c.given, bytes);
    ASSERT_EQ(fits, c.entry != nullptr);
    if (!fits) continue;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 11), std::string(c.entry, 11));
  }
}

TEST(ShortName, AnEntrysBytesSpellTheNameBack) {
  const struct {
    const char* entry;
    const char* name;
  } cases[] = {
      {"NECAIK1 DRV", "NECAIK1.DRV"},
      {"\x05\x41      DAT", "\xE5\x41.DAT"},
      {"\x83\x73\x83\x73\x83\x73\x83\x73   ", "\x83\x73\x83\x73\x83\x73\x83\x73"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(short_name_text(reinterpret_cast<const uint8_t*>(c.entry)), c.name);
  }
}

TEST(ShortName, PathsInsideAnImageAreUpperCasedButForTrailBytes) {
  int volume = -1;
  std::vector<std::string> parts;
  ASSERT_TRUE(parse_inner_path("b:\\\x83\x73s\\\x83\x73.dat", &volume, &parts));
  EXPECT_EQ(volume, 1);
  EXPECT_EQ(parts, (std::vector<std::string>{"\x83\x73S", "\x83\x73.DAT"}));
}

}  // namespace
