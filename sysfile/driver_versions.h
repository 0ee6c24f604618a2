// The known builds of the conversion driver NECAIK1.DRV: how each is
// recognised and where it keeps its customization. Nothing else in the
// program knows a file offset of the driver.
#ifndef KANATUNE_SYSFILE_DRIVER_VERSIONS_H_
#define KANATUNE_SYSFILE_DRIVER_VERSIONS_H_

#include <cstdint>

#include "custom/custom_data.h"

// Status codes of the driver operations. identify_driver returns a build
// index 0..4, one of the first two, or DRIVER_FILE_FAILED when a seek or
// read failed; load_driver_data and
// store_driver_data return 0 or one of the others.
constexpr int16_t DRIVER_OK = 0;
constexpr int16_t DRIVER_NOT_FOUND = -2;  // the file cannot be opened for reading
constexpr int16_t DRIVER_UNKNOWN = -3;    // it opened but is no known build
// The file could not be opened, or a seek, read, write, flush or close
// failed, or it is too short for its build's blocks.
constexpr int16_t DRIVER_FILE_FAILED = -4;
// More than 32 base keys in use: the letter keys would not fit into the
// key slots, so nothing was written.
constexpr int16_t DRIVER_TOO_MANY_KEYS = -6;

constexpr int DRIVER_VERSION_COUNT = 5;
constexpr int DRIVER_MODE_BYTES = 5;  // the mode flag byte, then modes 3..6

struct DriverVersion {
  const char* display_name;
  uint16_t signature_at;
  const char* signature;
  uint16_t signature2_at;  // 0 when there is none
  const char* signature2;  // nullptr: only the first is tested
  uint16_t slot_table_at;
  uint16_t assign_tables_at;
  uint16_t label_block_at;
  uint16_t ctrl_state_addr;  // an address in the loaded driver, not in the file
  uint16_t hook_at;
  uint16_t color_at[COLOR_COUNT];
  uint16_t mode_at[DRIVER_MODE_BYTES];
  uint16_t small_kana_table_at;
  uint16_t small_kana_code_at;
  uint16_t small_kana_at;  // the byte of mode 7
};

extern const DriverVersion driver_versions[DRIVER_VERSION_COUNT];

// Block formats. The key slot table is three columns of 32 bytes: plain
// scan code, code with SHIFT, code with CTRL; slot n is byte n - 1 of each,
// 0xFF throughout for an empty slot.
constexpr int SLOT_COUNT = 32;
constexpr int SLOT_TABLE_SIZE = 3 * SLOT_COUNT;
constexpr uint8_t SLOT_EMPTY = 0xFF;
// Two tables of 45 little-endian words, table 1 then table 2: modifier in
// the high byte, slot number in the low byte, 0xFFFF for no key.
constexpr int ASSIGN_TABLES_SIZE = 2 * FUNCTION_COUNT * 2;
constexpr uint16_t WORD_NO_KEY = 0xFFFF;
constexpr int LABEL_BLOCK_SIZE = 270;
constexpr int HOOK_SITE_SIZE = 3;
// The small-kana bytes that follow from mode 7: four in a table indexed by
// character code - 0x20 of "L", "X", "l" and "x", two in code.
constexpr uint16_t SMALL_KANA_TABLE_OFFSETS[4] = {0x2C, 0x38, 0x4C, 0x58};
constexpr uint16_t SMALL_KANA_CODE_OFFSETS[2] = {0, 4};

// One past the last byte that a write into the build touches.
uint32_t driver_write_end(const DriverVersion& version);

// The largest a driver file of a known build can be, what is read whole of
// a stream that looks like one. Every block of every build lies in the
// first 64 KiB (the offsets are 16 bits, the end of the last block
// driver_write_end tells), but the file goes on after it with code and
// data the tables do not name, and how far is not known. What is known is
// that MS-DOS loads a driver whole into conventional memory, which on a
// PC-9801 is at most 640 KiB: a larger file is no driver that ever ran, and
// a bound any smaller might refuse a real one.
constexpr uint32_t DRIVER_SIZE_LIMIT = 640 * 1024;

// The index of the first build whose signatures the file holds,
// DRIVER_NOT_FOUND, DRIVER_UNKNOWN, or DRIVER_FILE_FAILED when the file
// could not be read. Never writes.
int16_t identify_driver(const char* path);
// The same for a file already open for reading.
int16_t identify_open_driver(int handle);

#endif  // KANATUNE_SYSFILE_DRIVER_VERSIONS_H_
