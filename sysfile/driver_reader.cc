#include "sysfile/driver_reader.h"

#include "custom/custom_data.h"
#include "custom/name_tables.h"
#include "files/dos_file.h"
#include "sysfile/driver_versions.h"

namespace {

// The blocks as they stand in the file. All of them come in before any of
// custom_data changes, so that a file cut short changes nothing.
struct DriverData {
  uint8_t slots[SLOT_TABLE_SIZE];
  uint8_t tables[ASSIGN_TABLES_SIZE];
  TextAttr colors[COLOR_COUNT];
  uint8_t mode_bytes[DRIVER_MODE_BYTES];
  uint8_t mode7;
};

bool read_at(int handle, uint32_t at, void* buffer, size_t count) {
  return dos_seek(handle, at) && dos_read_exact(handle, buffer, count);
}

bool read_blocks(int handle, const DriverVersion& v, DriverData& d) {
  if (!read_at(handle, v.slot_table_at, d.slots, sizeof d.slots)) return false;
  if (!read_at(handle, v.assign_tables_at, d.tables, sizeof d.tables)) return false;
  for (int i = 0; i < COLOR_COUNT; ++i) {
    if (!read_at(handle, v.color_at[i], &d.colors[i], 1)) return false;
  }
  for (int j = 0; j < DRIVER_MODE_BYTES; ++j) {
    if (!read_at(handle, v.mode_at[j], &d.mode_bytes[j], 1)) return false;
  }
  return read_at(handle, v.small_kana_at, &d.mode7, 1);
}

// The slot number points at byte s - 1 of the slot table, which for slots
// 1..32 is the plain scan code; 33..96 reach into the other columns. Any
// other number cannot come from our writer and reads as no key.
KeyCode key_for_word(uint16_t word, const uint8_t* slots) {
  if (word == WORD_NO_KEY) return 0;
  const int slot = word & 0xFF;
  if (slot < 1 || slot > SLOT_TABLE_SIZE) return 0;
  const uint8_t wanted = slots[slot - 1];
  // Base key 0 has the scan code of an empty slot: the modifier survives.
  for (int b = 0; b < BASE_KEY_COUNT; ++b) {
    if (base_keys[b].scan_code == wanted) return static_cast<KeyCode>((word & 0xFF00) | b);
  }
  return 0;
}

int16_t load_open_driver(int handle, int16_t version) {
  if (version < 0 || version >= DRIVER_VERSION_COUNT) return DRIVER_FILE_FAILED;
  DriverData d;
  if (!read_blocks(handle, driver_versions[version], d)) return DRIVER_FILE_FAILED;

  // Table 1 holds fixed words for the cursor functions; table 2 is the
  // assignment as the user made it.
  const uint8_t* table2 = d.tables + ASSIGN_TABLES_SIZE / 2;
  for (int f = 0; f < FUNCTION_COUNT; ++f) {
    const uint16_t word = static_cast<uint16_t>(table2[2 * f] | (table2[2 * f + 1] << 8));
    custom_data.keys[f] = key_for_word(word, d.slots);
  }
  split_mode_flags(d.mode_bytes[0], custom_data.modes);
  for (int j = 1; j < DRIVER_MODE_BYTES; ++j) custom_data.modes[j + 2] = d.mode_bytes[j];
  custom_data.modes[7] = d.mode7;
  for (int i = 0; i < COLOR_COUNT; ++i) custom_data.colors[i] = d.colors[i];
  return DRIVER_OK;
}

}  // namespace

int16_t load_driver_data(const char* path, int16_t version) {
  if (version < 0 || version >= DRIVER_VERSION_COUNT) return DRIVER_FILE_FAILED;
  const int handle = dos_open(path, OpenMode::read);
  if (handle < 0) return DRIVER_FILE_FAILED;
  const int16_t result = load_open_driver(handle, version);
  dos_close(handle);
  return result;
}

int16_t read_driver(const char* path, int16_t* version) {
  const int handle = dos_open(path, OpenMode::read);
  if (handle < 0) {
    *version = dos_open_failed_to_read() ? DRIVER_FILE_FAILED : DRIVER_NOT_FOUND;
    return *version;
  }
  *version = identify_open_driver(handle);
  const int16_t result = *version >= 0 ? load_open_driver(handle, *version) : *version;
  dos_close(handle);
  return result;
}
