#include "sysfile/driver_versions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dos/dos_stream.h"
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

namespace {

// A stream is known for a driver by the bytes it keeps for every look, and
// read whole only up to the bound: a build whose signatures lay past them,
// or whose blocks lay past the bound, would be refused from a pipe.
TEST(DriverBounds, EveryBuildIsKnownFromAStreamsFirstBytesAndFitsTheSizeLimit) {
  for (int i = 0; i < DRIVER_VERSION_COUNT; ++i) {
    SCOPED_TRACE(i);
    const DriverVersion& v = driver_versions[i];
    EXPECT_LE(v.signature_at + std::strlen(v.signature), kStreamHeadBytes);
    if (v.signature2) {
      EXPECT_LE(v.signature2_at + std::strlen(v.signature2), kStreamHeadBytes);
    }
    EXPECT_LT(driver_write_end(v), DRIVER_SIZE_LIMIT / 8);
  }
}

}  // namespace
