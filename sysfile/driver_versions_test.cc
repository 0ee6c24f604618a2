#include "sysfile/driver_versions.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/synthetic_driver.h"
#include "text/sjis.h"

namespace {

class DriverIdentify : public ::testing::Test {
 protected:
  // Identifies a file holding image, and checks that it was only read.
  int16_t identify(const std::string& image) {
    const std::string path = dir.file("NECAIK1.DRV");
    write_file(path, image);
    const int16_t result = identify_driver(path.c_str());
    EXPECT_EQ(read_file(path), image);
    return result;
  }
  TempDir dir;
};

// The build table, value by value, as the five builds lay out. Every other test
// takes its offsets from the table itself and would not see a wrong one.
TEST(DriverVersions, TableHoldsEveryBuildsOffsets) {
  struct Expected {
    const char* name;
    const char* signature;
    uint16_t signature2_at;
    const char* signature2;
    uint16_t slot_table_at, assign_tables_at, label_block_at, ctrl_state_addr, hook_at;
    uint16_t color_at[8];
    uint16_t mode_at[5];
    uint16_t small_kana_table_at, small_kana_code_at, small_kana_at;
  } const expected[DRIVER_VERSION_COUNT] = {
      {"DOS3.3C", "DOS3.3C AI03.00", 0x0000, nullptr, 0x15FD, 0x165E, 0x191A, 0x299F, 0x1F6C,
       {0x7EAA, 0x7EAC, 0x7EAE, 0x7EB0, 0x7EB2, 0x9073, 0x8D54, 0x906B},
       {0x1F8E, 0x2915, 0x29AE, 0x29B2, 0x2A40}, 0xA5C2, 0xA786, 0xA99D},
      {"Windows 3.0x", "DOS3.3C AI03.0:", 0x0000, nullptr, 0x15FD, 0x165E, 0x191A, 0x299F, 0x1F6C,
       {0x7EAA, 0x7EAC, 0x7EAE, 0x7EB0, 0x7EB2, 0x9073, 0x8D54, 0x906B},
       {0x1F8E, 0x2915, 0x29AE, 0x29B2, 0x2A40}, 0xA5C2, 0xA786, 0xA99D},
      {"DOS3.3D", "DOS5.0  AI00.01", 0x1141, "NECAI Ver1.00", 0x1688, 0x16E8, 0x1837, 0xEDA4, 0x1E91,
       {0x6F78, 0x6F7A, 0x6F7C, 0x6F7E, 0x6F80, 0x8214, 0x7EF5, 0x820C},
       {0xDCAC, 0xDE07, 0xDE08, 0xDE0A, 0xDE0B}, 0x97E4, 0x99C6, 0x9BFF},
      {"DOS5.0", "DOS5.0  AI00.01", 0x103F, "NECAI Ver1.00", 0x1A84, 0x1AE4, 0x1C33, 0xF2A6, 0x232D,
       {0x7446, 0x7448, 0x744A, 0x744C, 0x744E, 0x86E2, 0x83C3, 0x86DA},
       {0xE1AE, 0xE309, 0xE30A, 0xE30C, 0xE30D}, 0x9CB2, 0x9E94, 0xA0CD},
      {"DOS5.0A", "DOS5.0A AI00.02", 0x0F07, "NECAI Ver1.00", 0x1AD4, 0x1B34, 0x1C83, 0xF279, 0x23AF,
       {0x784A, 0x784C, 0x784E, 0x7850, 0x7852, 0x8AED, 0x87CE, 0x8AE5},
       {0xE370, 0xE4D3, 0xE4D4, 0xE4D6, 0xE4D7}, 0xA108, 0xA379, 0xA5B2},
  };
  for (int i = 0; i < DRIVER_VERSION_COUNT; ++i) {
    const Expected& x = expected[i];
    const DriverVersion& v = driver_versions[i];
    SCOPED_TRACE(x.name);
    EXPECT_STREQ(v.display_name, x.name);
    EXPECT_EQ(v.signature_at, 0x0082);
    EXPECT_STREQ(v.signature, x.signature);
    EXPECT_EQ(v.signature2_at, x.signature2_at);
    if (x.signature2) {
      EXPECT_STREQ(v.signature2, x.signature2);
    } else {
      EXPECT_EQ(v.signature2, nullptr);
    }
    EXPECT_EQ(v.slot_table_at, x.slot_table_at);
    EXPECT_EQ(v.assign_tables_at, x.assign_tables_at);
    EXPECT_EQ(v.label_block_at, x.label_block_at);
    EXPECT_EQ(v.ctrl_state_addr, x.ctrl_state_addr);
    EXPECT_EQ(v.hook_at, x.hook_at);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(v.color_at[c], x.color_at[c]) << "colour " << c;
    for (int j = 0; j < 5; ++j) EXPECT_EQ(v.mode_at[j], x.mode_at[j]) << "mode byte " << j;
    EXPECT_EQ(v.small_kana_table_at, x.small_kana_table_at);
    EXPECT_EQ(v.small_kana_code_at, x.small_kana_code_at);
    EXPECT_EQ(v.small_kana_at, x.small_kana_at);
  }
}

TEST_F(DriverIdentify, RecognisesEachBuildOfItsOwnFile) {
  const char* const names[] = {"DOS3.3C", "Windows 3.0x", "DOS3.3D", "DOS5.0", "DOS5.0A"};
  for (int i = 0; i < DRIVER_VERSION_COUNT; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(driver_versions[i].display_name, names[i]);
    EXPECT_EQ(identify(synthetic_driver(i)), i);
  }
}

TEST_F(DriverIdentify, SignaturesDecide) {
  struct Case {
    const char* what;
    const char* first;      // at 0x82
    long second_at;         // -1: none
    long length;            // -1: long enough for both
    int16_t expected;
  } const cases[] = {
      {"DOS5.0 first, second at 0x1141", "DOS5.0  AI00.01", 0x1141, -1, 2},
      {"DOS5.0 first, second at 0x103F", "DOS5.0  AI00.01", 0x103F, -1, 3},
      {"DOS5.0 first, no second", "DOS5.0  AI00.01", -1, -1, DRIVER_UNKNOWN},
      {"DOS5.0 first, second at 0xF07 only", "DOS5.0  AI00.01", 0x0F07, -1, DRIVER_UNKNOWN},
      {"DOS5.0A without its second", "DOS5.0A AI00.02", -1, -1, DRIVER_UNKNOWN},
      {"DOS5.0A, second at 0x103F", "DOS5.0A AI00.02", 0x103F, -1, DRIVER_UNKNOWN},
      {"DOS3.3C, last character colon", "DOS3.3C AI03.0:", -1, -1, 1},
      {"DOS3.3C, longer version text", "DOS3.3C AI03.00.7 extra", -1, -1, 0},
      {"DOS3.3C, other last character", "DOS3.3C AI03.0x", -1, -1, DRIVER_UNKNOWN},
      {"lower case", "dos3.3c ai03.00", -1, -1, DRIVER_UNKNOWN},
      {"first ends at the end of the file", "DOS3.3C AI03.00", -1, 0x82 + 15, 0},
      {"first beyond the end of the file", "DOS3.3C AI03.00", -1, 0x82 + 14, DRIVER_UNKNOWN},
      {"second ends at the end of the file", "DOS5.0A AI00.02", 0x0F07, 0x0F07 + 13, 4},
      {"second beyond the end of the file", "DOS5.0A AI00.02", 0x0F07, 0x0F07 + 12, DRIVER_UNKNOWN},
      {"empty file", "", -1, 0, DRIVER_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = filler(0x2000);
    put_text(image, 0x82, c.first);
    if (c.second_at >= 0) put_text(image, static_cast<uint32_t>(c.second_at), "NECAI Ver1.00");
    if (c.length >= 0) image.resize(static_cast<size_t>(c.length));
    EXPECT_EQ(identify(image), c.expected);
  }
}

TEST_F(DriverIdentify, TableOrderWinsWhenBothSecondSignaturesStand) {
  std::string image = synthetic_driver(3);
  put_text(image, 0x1141, "NECAI Ver1.00");
  EXPECT_EQ(identify(image), 2);
}

TEST_F(DriverIdentify, WhatCannotBeOpenedIsNotFound) {
  EXPECT_EQ(identify_driver(dir.file("NECAIK1.DRV").c_str()), DRIVER_NOT_FOUND);
  EXPECT_EQ(identify_driver(dir.path().c_str()), DRIVER_NOT_FOUND);
  EXPECT_EQ(identify_driver(""), DRIVER_NOT_FOUND);
}

TEST_F(DriverIdentify, WriteEndCoversTheLastPatchedByte) {
  for (int i = 0; i < DRIVER_VERSION_COUNT; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(driver_write_end(driver_versions[i]), patched_end(i));
  }
}

}  // namespace
