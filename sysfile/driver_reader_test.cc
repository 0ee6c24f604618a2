#include "sysfile/driver_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "custom/custom_data.h"
#include "custom/name_tables.h"
#include "files/dos_file.h"
#include "sysfile/driver_versions.h"
#include "testing/faulty_file_system.h"
#include "testing/program_state.h"
#include "testing/synthetic_driver.h"

namespace {

class DriverRead : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  void TearDown() override { discard_note(); }

  // A driver of the build whose slot table is in the plain layout and whose
  // every function has no key.
  static std::string driver(int version) {
    const DriverVersion& e = driver_versions[version];
    std::string image = synthetic_driver(version);
    for (int n = 1; n <= 32; ++n) {
      put_bytes(image, e.slot_table_at + n - 1, {base_keys[n].scan_code});
      put_bytes(image, e.slot_table_at + 32 + n - 1, {base_keys[n].shift_code});
      put_bytes(image, e.slot_table_at + 64 + n - 1, {base_keys[n].ctrl_code});
    }
    for (int f = 0; f < 90; ++f) put_word(image, e.assign_tables_at + 2 * f, 0xFFFF);
    return image;
  }
  static void put_table2(std::string& image, int version, int f, uint16_t word) {
    put_word(image, driver_versions[version].assign_tables_at + 90 + 2 * f, word);
  }
  int16_t load(int version, const std::string& image) {
    write_file(path, image);
    return load_driver_data(path.c_str(), static_cast<int16_t>(version));
  }

  static void expect_same_record(const CustomData& now, const CustomData& before) {
    EXPECT_EQ(std::memcmp(now.keys, before.keys, sizeof now.keys), 0);
    EXPECT_EQ(std::memcmp(now.modes, before.modes, sizeof now.modes), 0);
    EXPECT_EQ(std::memcmp(now.colors, before.colors, sizeof now.colors), 0);
    EXPECT_EQ(now.note.text, before.note.text);
  }

  TempDir dir;
  std::string path = dir.file("NECAIK1.DRV");
};

TEST_F(DriverRead, AssignmentWordsBecomeKeyCodes) {
  struct Case {
    const char* what;
    uint16_t word;
    int poke_at;  // byte of the slot table to set, or -1
    uint8_t poke;
    KeyCode expected;
  } const cases[] = {
      {"no key", 0xFFFF, -1, 0, 0},
      {"CTRL + A in slot 32", 0x1020, 31, 0x1D, 0x1022},
      {"SHIFT + F10 in its own slot", 0x0117, -1, 0, 0x0117},
      {"slot 23 holding F10", 0x0117, 22, 0x6B, 0x0117},
      {"empty slot keeps the modifier", 0x0107, 6, 0xFF, 0x0100},
      {"empty slot without modifier", 0x0007, 6, 0xFF, 0},
      {"slot 33 reads column 1 of slot 1", 0x0821, -1, 0, 0x0800},
      {"slot 96 reads column 2 of slot 32", 0x0160, 95, 0x1D, 0x0122},
      {"a code no key has", 0x0005, 4, 0x70, 0},
      {"slot 0", 0x0100, -1, 0, 0},
      {"slot 97", 0x0161, -1, 0, 0},
      {"slot 255 with a modifier", 0x10FF, -1, 0, 0},
      {"modifier byte taken whole", 0xA90C, -1, 0, 0xA90C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = driver(0);
    if (c.poke_at >= 0) put_bytes(image, driver_versions[0].slot_table_at + c.poke_at, {c.poke});
    put_table2(image, 0, 9, c.word);
    custom_data.keys[9] = 0x7777;
    ASSERT_EQ(load(0, image), DRIVER_OK);
    EXPECT_EQ(custom_data.keys[9], c.expected);
  }
}

TEST_F(DriverRead, KeysComeFromTable2Only) {
  std::string image = driver(2);
  const uint32_t table1 = driver_versions[2].assign_tables_at;
  const uint16_t fixed[4][2] = {{2, 0x000A}, {3, 0x000B}, {5, 0x0009}, {6, 0x000C}};
  for (const auto& [f, w] : fixed) put_word(image, table1 + 2 * f, w);
  put_word(image, table1 + 2 * 20, 0x0014);
  put_table2(image, 2, 2, 0x0103);
  put_table2(image, 2, 3, 0xFFFF);
  put_table2(image, 2, 5, 0x0801);
  put_table2(image, 2, 6, 0x000D);
  ASSERT_EQ(load(2, image), DRIVER_OK);
  EXPECT_EQ(custom_data.keys[2], 0x0103);
  EXPECT_EQ(custom_data.keys[3], 0);
  EXPECT_EQ(custom_data.keys[5], 0x0801);
  EXPECT_EQ(custom_data.keys[6], 0x000D);
  EXPECT_EQ(custom_data.keys[20], 0);
}

TEST_F(DriverRead, ModesAndColoursAreTakenAsTheyStand) {
  for (int v = 0; v < DRIVER_VERSION_COUNT; ++v) {
    SCOPED_TRACE(driver_versions[v].display_name);
    const DriverVersion& e = driver_versions[v];
    std::string image = driver(v);
    const uint8_t mode_bytes[5] = {0x1F, 0x07, 0x00, 0xAA, 0x03};
    for (int j = 0; j < 5; ++j) put_bytes(image, e.mode_at[j], {mode_bytes[j]});
    put_bytes(image, e.small_kana_at, {0x33});
    const uint8_t colors[8] = {0x21, 0x02, 0x00, 0xFF, 0xE5, 0xC9, 0x41, 0x8D};
    for (int i = 0; i < 8; ++i) put_bytes(image, e.color_at[i], {colors[i]});
    ASSERT_EQ(load(v, image), DRIVER_OK);
    const uint8_t modes[8] = {0x10, 0x06, 0x01, 0x07, 0x00, 0xAA, 0x03, 0x33};
    EXPECT_EQ(std::memcmp(custom_data.modes, modes, 8), 0);
    EXPECT_EQ(std::memcmp(custom_data.colors, colors, 8), 0);
  }
}

TEST_F(DriverRead, NoteSurvives) {
  char* text = static_cast<char*>(std::malloc(8));
  std::memcpy(text, "memo\n", 6);
  custom_data.note = NoteText{text, 5, 8};
  ASSERT_EQ(load(4, driver(4)), DRIVER_OK);
  EXPECT_EQ(custom_data.note.text, text);
  EXPECT_STREQ(custom_data.note.text, "memo\n");
  EXPECT_EQ(custom_data.note.length, 5u);
}

// A file that passes identification but ends inside its blocks changes
// nothing, wherever it ends.
TEST_F(DriverRead, ShortFileChangesNothing) {
  struct Case {
    int version;
    uint32_t length;
  } const cases[] = {
      {0, 0x15FD + 50},      // inside the slot table
      {0, 0x165E + 179},     // the last byte of table 2 missing
      {0, 0x906B},           // before colour 7
      {0, 0xA99D},           // before the mode 7 byte, the last one read
      {2, 0xDE0B},           // before mode 6, the last byte this build reads
      {3, 0xE30D},
      {4, 0xE4D7},
      {1, 0x8D54},           // before colour 6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " cut at " + std::to_string(c.length));
    std::string image = driver(c.version);
    ASSERT_GT(image.size(), c.length);
    image.resize(c.length);
    write_file(path, image);
    ASSERT_EQ(identify_driver(path.c_str()), c.version);
    reset_defaults();
    custom_data.keys[30] = 0x1022;
    custom_data.modes[7] = 0x58;
    const CustomData before = custom_data;
    EXPECT_EQ(load_driver_data(path.c_str(), static_cast<int16_t>(c.version)), DRIVER_FILE_FAILED);
    expect_same_record(custom_data, before);
  }
}

TEST_F(DriverRead, FailedOpenOrReadChangesNothing) {
  const CustomData before = custom_data;
  EXPECT_EQ(load_driver_data(dir.file("MISSING.DRV").c_str(), 0), DRIVER_FILE_FAILED);
  write_file(path, driver(0));
  FaultyFileSystem files;
  files.fail_next(FileOp::read);
  EXPECT_EQ(load_driver_data(path.c_str(), 0), DRIVER_FILE_FAILED);
  expect_same_record(custom_data, before);
}

}  // namespace
