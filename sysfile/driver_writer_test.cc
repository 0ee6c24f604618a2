#include "sysfile/driver_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "custom/name_tables.h"
#include "files/dos_file.h"
#include "sysfile/driver_reader.h"
#include "sysfile/driver_versions.h"
#include "testing/faulty_file_system.h"
#include "testing/program_state.h"
#include "testing/synthetic_driver.h"

namespace {

constexpr KeyCode CTRL_KEY(int base) { return static_cast<KeyCode>(MOD_CTRL | base); }
constexpr int KEY_A = 34;
constexpr int KEY_D = 37;

const uint8_t kHook[42] = {0x80, 0xFC, 0x33, 0x77, 0x16, 0x80, 0xFC, 0x00, 0x74, 0x11, 0x80,
                           0xFC, 0x0E, 0x74, 0x0C, 0x80, 0xFC, 0x0F, 0x74, 0x07, 0x80, 0xFC,
                           0x1C, 0x74, 0x02, 0xEB, 0x03, 0xF8, 0x58, 0xC3, 0xA0, 0xFF, 0xFF,
                           0x24, 0x10, 0x75, 0xF6, 0xF9, 0x58, 0xC3, 0x20, 0x20};

class DriverWrite : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  void TearDown() override { discard_note(); }

  // Writes custom_data into a file holding image; the file's bytes after.
  std::string store(int version, const std::string& image, int16_t expected = DRIVER_OK) {
    write_file(path, image);
    EXPECT_EQ(store_driver_data(path.c_str(), static_cast<int16_t>(version)), expected);
    return read_file(path);
  }
  std::string store(int version) { return store(version, synthetic_driver(version)); }

  static const DriverVersion& build(int version) { return driver_versions[version]; }
  static uint8_t byte(const std::string& image, uint32_t at) {
    return static_cast<uint8_t>(image.at(at));
  }
  static uint16_t word(const std::string& image, uint32_t at) {
    return static_cast<uint16_t>(byte(image, at) | byte(image, at + 1) << 8);
  }
  // Word f of table 1 or 2.
  static uint16_t table_word(const std::string& image, int version, int table, int f) {
    return word(image, build(version).assign_tables_at + (table - 1) * 90 + 2 * f);
  }
  // Column 0..2 of slot 1..32.
  static uint8_t slot(const std::string& image, int version, int n, int column = 0) {
    return byte(image, build(version).slot_table_at + column * 32 + n - 1);
  }
  static std::string label(const std::string& image, int version, int f) {
    return image.substr(build(version).label_block_at + 6 * f, 6);
  }
  static std::string slot_row(const std::string& image, int version, int n) {
    return {static_cast<char>(slot(image, version, n, 0)), static_cast<char>(slot(image, version, n, 1)),
            static_cast<char>(slot(image, version, n, 2))};
  }
  // The label block as every write leaves it before any label is blanked.
  static std::string expected_labels(int version) {
    std::string block(key_labels.begin(), key_labels.end());
    block.replace(0, 42, reinterpret_cast<const char*>(kHook), 42);
    block[31] = static_cast<char>(build(version).ctrl_state_addr & 0xFF);
    block[32] = static_cast<char>(build(version).ctrl_state_addr >> 8);
    return block;
  }
  static void expect_unchanged(const std::string& now, const std::string& before) {
    EXPECT_EQ(now.size(), before.size());
    EXPECT_EQ(first_difference(now, before), -1);
  }

  TempDir dir;
  std::string path = dir.file("NECAIK1.DRV");
};

// XFER and the four arrow keys hold their slots in the letter layout even
// when no function uses them; every other unused slot is empty.
TEST_F(DriverWrite, AlwaysCountedKeysKeepTheirSlotsInTheLetterLayout) {
  custom_data = CustomData{};
  custom_data.keys[22] = CTRL_KEY(KEY_D);
  const std::string written = store(3);
  for (int n = 1; n <= 32; ++n) {
    SCOPED_TRACE(n);
    switch (n) {
      case 6: EXPECT_EQ(slot_row(written, 3, n), "\x35\xA5\xB5"); break;  // XFER
      case 9: EXPECT_EQ(slot_row(written, 3, n), "\x3A\xFF\xFF"); break;  // up
      case 10: EXPECT_EQ(slot_row(written, 3, n), "\x3B\xFF\xFF"); break;  // left
      case 11: EXPECT_EQ(slot_row(written, 3, n), "\x3C\xFF\xFF"); break;  // right
      case 12: EXPECT_EQ(slot_row(written, 3, n), "\x3D\xFF\xFF"); break;  // down
      case 32: EXPECT_EQ(slot_row(written, 3, n), "\x1F\xFF\xFF"); break;  // D
      default: EXPECT_EQ(slot_row(written, 3, n), "\xFF\xFF\xFF");
    }
  }
  // Table 1 keeps the cursor functions on the arrow keys' slots.
  EXPECT_EQ(table_word(written, 3, 1, 2), 0x000A);
  EXPECT_EQ(table_word(written, 3, 2, 2), 0xFFFF);
  EXPECT_EQ(table_word(written, 3, 2, 22), 0x1020);
}

TEST_F(DriverWrite, LetterInAnUnusedFKeySlotBlanksItsLabel) {
  const int functions[10] = {8, 11, 12, 13, 14, 21, 22, 23, 24, 30};
  for (int i = 0; i < 10; ++i) custom_data.keys[functions[i]] = CTRL_KEY(KEY_A + i);
  const std::string written = store(0);

  // Scan codes of A .. J on the keyboard.
  const uint8_t scans[10] = {0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17, 0x23};
  for (int i = 1; i < 10; ++i) {  // J in slot 32 down to B in slot 24
    SCOPED_TRACE(i);
    EXPECT_EQ(slot(written, 0, 23 + i), scans[i]);
    EXPECT_EQ(table_word(written, 0, 2, functions[i]), MOD_CTRL | (23 + i));
  }
  EXPECT_EQ(slot_row(written, 0, 18), "\x1D\xFF\xFF");  // A in the slot of F5
  EXPECT_EQ(table_word(written, 0, 1, 8), 0x1012);
  EXPECT_EQ(table_word(written, 0, 2, 8), 0x1012);
  std::string labels = expected_labels(0);
  labels.replace(6 * 8, 6, "      ");
  EXPECT_EQ(written.substr(build(0).label_block_at, 270), labels);
}

// The last home slot of the range, F10's, blanks the same way.
TEST_F(DriverWrite, LetterInTheSlotOfF10BlanksItsLabel) {
  custom_data.keys[20] = 0;  // SHIFT + F10
  custom_data.keys[25] = 0;  // F10
  const int functions[10] = {8, 11, 12, 13, 14, 21, 22, 23, 24, 30};
  for (int i = 0; i < 10; ++i) custom_data.keys[functions[i]] = CTRL_KEY(KEY_A + i);
  const std::string written = store(2);
  EXPECT_EQ(slot_row(written, 2, 23), "\x1D\xFF\xFF");  // A in the slot of F10
  EXPECT_EQ(table_word(written, 2, 2, 8), 0x1017);
  std::string labels = expected_labels(2);
  labels.replace(6 * 8, 6, "      ");
  EXPECT_EQ(written.substr(build(2).label_block_at, 270), labels);
}

// Functions 00..06 have no label field: their bytes hold the hook, which a
// letter in an F key's slot must leave whole even when one of them uses it.
TEST_F(DriverWrite, BlankingSparesTheHookOfFunctions00To06) {
  const int functions[10] = {8, 11, 12, 13, 14, 21, 22, 23, 24, 30};
  for (int i = 0; i < 10; ++i) custom_data.keys[functions[i]] = CTRL_KEY(KEY_A + i);
  for (int f : {0, 4, 6}) custom_data.keys[f] = CTRL_KEY(KEY_A);  // A stands in slot 18, F5's
  const std::string written = store(0);
  ASSERT_EQ(slot(written, 0, 18), 0x1D);  // A
  for (int f : {0, 4, 6}) EXPECT_EQ(table_word(written, 0, 2, f), 0x1012);
  std::string labels = expected_labels(0);
  labels.replace(6 * 8, 6, "      ");
  EXPECT_EQ(written.substr(build(0).label_block_at, 270), labels);
}

// Table 1 keeps the arrow keys on the cursor functions whatever table 2
// holds for them, in both layouts.
TEST_F(DriverWrite, Table1HoldsFixedWordsForTheCursorFunctions) {
  for (bool letters : {false, true}) {
    SCOPED_TRACE(letters ? "letter layout" : "plain layout");
    reset_defaults();
    custom_data.keys[2] = MOD_SHIFT | 21;                  // SHIFT + F8
    custom_data.keys[3] = 0;                               // no key
    custom_data.keys[5] = letters ? CTRL_KEY(KEY_D) : 13;  // CTRL + D or NFER
    custom_data.keys[6] = MOD_GRPH | 5;                    // GRPH + SPACE
    const std::string written = store(1);
    const uint16_t fixed[4][2] = {{2, 0x000A}, {3, 0x000B}, {5, 0x0009}, {6, 0x000C}};
    for (const auto& [f, w] : fixed) EXPECT_EQ(table_word(written, 1, 1, f), w) << f;
    EXPECT_EQ(table_word(written, 1, 2, 2), 0x0115);
    EXPECT_EQ(table_word(written, 1, 2, 3), 0xFFFF);
    EXPECT_EQ(table_word(written, 1, 2, 5), letters ? 0x1020 : 0x000D);
    EXPECT_EQ(table_word(written, 1, 2, 6), 0x0805);
    // Every other word of table 1 is that of table 2.
    for (int f = 0; f < FUNCTION_COUNT; ++f) {
      if (f == 2 || f == 3 || f == 5 || f == 6) continue;
      EXPECT_EQ(table_word(written, 1, 1, f), table_word(written, 1, 2, f)) << f;
    }
  }
}

TEST_F(DriverWrite, ModifierWithoutBaseKeyPointsAtNoKey) {
  struct Case {
    const char* layout;
    KeyCode on_22;
    uint16_t word;
  } const cases[] = {
      {"plain: past the table", 0, 0x0121},
      {"letter: the lowest empty slot", CTRL_KEY(KEY_D), 0x0107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    reset_defaults();
    custom_data.keys[22] = c.on_22;
    custom_data.keys[8] = MOD_SHIFT;
    const std::string written = store(3);
    EXPECT_EQ(table_word(written, 3, 1, 8), c.word);
    EXPECT_EQ(table_word(written, 3, 2, 8), c.word);
    custom_data.keys[8] = 0;
    ASSERT_EQ(load_driver_data(path.c_str(), 3), DRIVER_OK);
    EXPECT_EQ(custom_data.keys[8], MOD_SHIFT);
  }
}

TEST_F(DriverWrite, SmallKanaBytesFollowMode7) {
  struct Case {
    uint8_t mode7;
    uint8_t table[4];
    uint8_t code[2];
  } const cases[] = {
      {0x4C, {0x23, 0xFF, 0x23, 0xFF}, {0x58, 0x78}},
      {0x58, {0x08, 0x23, 0x08, 0x23}, {0x00, 0x00}},
      {0x00, {0x08, 0x23, 0x08, 0x23}, {0x00, 0x00}},
      {0x6C, {0x08, 0x23, 0x08, 0x23}, {0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode7);
    custom_data.modes[7] = c.mode7;
    const std::string written = store(4);
    const DriverVersion& e = build(4);
    const uint32_t table_at[4] = {0x2C, 0x38, 0x4C, 0x58};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(byte(written, e.small_kana_table_at + table_at[k]), c.table[k]);
    EXPECT_EQ(byte(written, e.small_kana_code_at), c.code[0]);
    EXPECT_EQ(byte(written, e.small_kana_code_at + 4), c.code[1]);
    EXPECT_EQ(byte(written, e.small_kana_at), c.mode7);
  }
}

// Records that each file can hold, both layouts among them.
std::vector<CustomData> sample_records() {
  std::vector<CustomData> records;
  CustomData r{};
  reset_defaults();
  records.push_back(custom_data);

  r = custom_data;
  r.keys[22] = CTRL_KEY(KEY_D);
  r.keys[8] = MOD_SHIFT | MOD_GRPH;  // a modifier on no base key
  r.keys[40] = CTRL_KEY(64);         // "_"
  r.keys[41] = CTRL_KEY(33);         // "@"
  r.keys[16] = 0;                    // F6 free: a letter may take its slot
  r.modes[0] = 0x10;
  r.modes[1] = 0x02;
  r.modes[2] = 0x01;
  r.modes[5] = 0xFF;
  r.modes[6] = 0x02;
  r.modes[7] = 0x58;
  r.colors[0] = 0x2D;
  r.colors[7] = 0x02;  // stored as it stands, colour or not
  records.push_back(r);

  // Exactly 32 base keys in use: the five always counted and 27 letters.
  r = CustomData{};
  for (int f = 0; f < 27; ++f) r.keys[f] = CTRL_KEY(33 + f);
  r.keys[27] = MOD_SHIFT | 10;
  r.keys[30] = MOD_CTRL;
  r.modes[7] = 0x4C;
  records.push_back(r);
  return records;
}

TEST_F(DriverWrite, WrittenRecordReadsBackAndRewritesTheSame) {
  const std::vector<CustomData> records = sample_records();
  for (int v = 0; v < DRIVER_VERSION_COUNT; ++v) {
    for (size_t r = 0; r < records.size(); ++r) {
      SCOPED_TRACE(std::string(build(v).display_name) + " record " + std::to_string(r));
      custom_data = records[r];
      const std::string once = store(v);
      EXPECT_EQ(store(v, once), once);

      custom_data = CustomData{};
      ASSERT_EQ(load_driver_data(path.c_str(), static_cast<int16_t>(v)), DRIVER_OK);
      EXPECT_EQ(std::memcmp(custom_data.keys, records[r].keys, sizeof custom_data.keys), 0);
      EXPECT_EQ(std::memcmp(custom_data.modes, records[r].modes, sizeof custom_data.modes), 0);
      EXPECT_EQ(std::memcmp(custom_data.colors, records[r].colors, sizeof custom_data.colors), 0);
    }
  }
}

TEST_F(DriverWrite, PlainWriteUndoesTheHookJump) {
  custom_data.keys[22] = CTRL_KEY(KEY_D);
  const std::string letter = store(2);
  reset_defaults();
  const std::string plain = store(2, letter);
  EXPECT_EQ(plain, store(2));
  EXPECT_EQ(plain.substr(build(2).hook_at, 3), "\xF8\x58\xC3");
}

TEST_F(DriverWrite, MoreThan32BaseKeysAreRefusedBeforeWriting) {
  custom_data = CustomData{};
  for (int f = 0; f < 28; ++f) custom_data.keys[f] = CTRL_KEY(33 + f);  // with the 5 always counted: 33
  const std::string image = synthetic_driver(0);
  expect_unchanged(store(0, image, DRIVER_TOO_MANY_KEYS), image);
}

TEST_F(DriverWrite, FileTooShortForItsBuildIsNotTouched) {
  for (int v = 0; v < DRIVER_VERSION_COUNT; ++v) {
    SCOPED_TRACE(build(v).display_name);
    for (uint32_t length : {patched_end(v) - 1, uint32_t{build(v).slot_table_at}}) {
      std::string image = synthetic_driver(v);
      image.resize(length);
      expect_unchanged(store(v, image, DRIVER_FILE_FAILED), image);
    }
  }
}

TEST_F(DriverWrite, FileThatCannotBeOpenedForWritingIsNotTouched) {
  const std::string image = synthetic_driver(1);
  {
    FaultyFileSystem files;
    files.fail_next(FileOp::open);
    expect_unchanged(store(1, image, DRIVER_FILE_FAILED), image);
  }
  EXPECT_EQ(store_driver_data(dir.file("MISSING.DRV").c_str(), 1), DRIVER_FILE_FAILED);
  EXPECT_EQ(store_driver_data(dir.path().c_str(), 1), DRIVER_FILE_FAILED);
}

// When putting the old bytes back fails as well, the write still reports
// its failure; the bytes that differ are those of the block that could not
// be put back, and of no other.
// A write that fails part way, on a device that then fails the roll back
// as well: the journal stays, and the next open of the driver, by any
// command, puts the old bytes back and removes it.
TEST_F(DriverWrite, FailedRollBackIsFinishedByTheNextOpen) {
  const std::string image = synthetic_driver(3);
  write_file(path, image);
  std::vector<size_t> writes;
  {
    FaultyFileSystem files;
    ASSERT_EQ(store_driver_data(path.c_str(), 3), DRIVER_OK);
    for (size_t n = 0; n < files.calls.size(); ++n) {
      if (files.calls[n] == FileOp::write && files.call_paths[n] == path) writes.push_back(n);
    }
  }
  ASSERT_GE(writes.size(), 5u);
  const std::string new_image = read_file(path);
  write_file(path, image);
  {
    // From the fifth block on, colour 0, every call fails.
    FaultyFileSystem files;
    for (size_t n = writes[4]; n < writes[4] + 400; ++n) files.fail_call(n, EIO);
    EXPECT_EQ(store_driver_data(path.c_str(), 3), DRIVER_FILE_FAILED);
  }
  const std::string journal = dir.path() + "/.NECAIK1.DRV.kanatune-journal";
  ASSERT_EQ(access(journal.c_str(), F_OK), 0);
  const std::string after = read_file(path);
  EXPECT_NE(after, image);
  EXPECT_NE(after, new_image);
  EXPECT_EQ(identify_driver(path.c_str()), 3);
  EXPECT_EQ(first_difference(read_file(path), image), -1);
  EXPECT_NE(access(journal.c_str(), F_OK), 0);
}

}  // namespace
