// Builds the driver's customization blocks from CustomData and patches them
// into a driver file in place.
#ifndef KANATUNE_SYSFILE_DRIVER_WRITER_H_
#define KANATUNE_SYSFILE_DRIVER_WRITER_H_

#include <cstdint>

#include "sysfile/driver_versions.h"

// The CTRL hook, 8086 code that the label block holds in place of the
// labels of functions 00..06. Called from the hook site with a scan code in
// AH, it returns carry clear for the codes that do not depend on CTRL (above
// 0x33, and ESC, BS, TAB, RET) and otherwise carry clear only while CTRL is
// held. Bytes 31 and 32 take ctrl_state_addr; the last two are never run.
constexpr int HOOK_CODE_SIZE = 42;
constexpr int HOOK_CTRL_STATE_AT = 31;
extern const uint8_t hook_code[HOOK_CODE_SIZE];

// Each build's own bytes at the hook site: clear carry, pop, return.
extern const uint8_t hook_return[DRIVER_VERSION_COUNT][HOOK_SITE_SIZE];

// The small-kana bytes for mode 7: the table bytes at the offsets of
// SMALL_KANA_TABLE_OFFSETS, the code bytes at SMALL_KANA_CODE_OFFSETS.
struct SmallKanaBytes {
  uint8_t table[4];
  uint8_t code[2];
};
constexpr uint8_t SMALL_KANA_LA = 0x4C;  // "ＬＡ"; every other value is written like "ＸＡ"
extern const SmallKanaBytes small_kana_la;
extern const SmallKanaBytes small_kana_other;

// Writes keys, modes and colours of custom_data into the file, whose build
// identify_driver gave as version. Every block is built before the file is
// opened, and the file is never made longer. The file is identified again
// on the handle that writes it. Returns DRIVER_OK after the bytes reached
// the device; DRIVER_TOO_MANY_KEYS, DRIVER_UNKNOWN (no longer that build)
// or DRIVER_FILE_FAILED when the file is too short or cannot be opened or
// read, before a byte is written; DRIVER_FILE_FAILED too when a seek,
// write or flush fails, with the file's old bytes back (dos_write_ranges).
int16_t store_driver_data(const char* path, int16_t version);

#endif  // KANATUNE_SYSFILE_DRIVER_WRITER_H_
