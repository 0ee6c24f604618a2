#include "sysfile/driver_writer.h"

#include <cstring>

#include "custom/custom_data.h"
#include "custom/name_tables.h"
#include "files/dos_file.h"

const uint8_t hook_code[HOOK_CODE_SIZE] = {
    0x80, 0xFC, 0x33, 0x77, 0x16,  // cmp ah,33h / ja clear
    0x80, 0xFC, 0x00, 0x74, 0x11,  // cmp ah,00h / je clear  (ESC)
    0x80, 0xFC, 0x0E, 0x74, 0x0C,  // cmp ah,0Eh / je clear  (BS)
    0x80, 0xFC, 0x0F, 0x74, 0x07,  // cmp ah,0Fh / je clear  (TAB)
    0x80, 0xFC, 0x1C, 0x74, 0x02,  // cmp ah,1Ch / je clear  (RET)
    0xEB, 0x03,                    // jmp ctrl
    0xF8, 0x58, 0xC3,              // clear: clc / pop ax / ret
    0xA0, 0xFF, 0xFF,              // ctrl: mov al,[ctrl_state_addr]
    0x24, 0x10, 0x75, 0xF6,        // and al,10h / jnz clear
    0xF9, 0x58, 0xC3,              // stc / pop ax / ret
    0x20, 0x20,
};

const uint8_t hook_return[DRIVER_VERSION_COUNT][HOOK_SITE_SIZE] = {
    {0xF8, 0x58, 0xC3}, {0xF8, 0x58, 0xC3}, {0xF8, 0x58, 0xC3},
    {0xF8, 0x58, 0xC3}, {0xF8, 0x58, 0xC3},
};

const SmallKanaBytes small_kana_la = {{0x23, 0xFF, 0x23, 0xFF}, {0x58, 0x78}};
const SmallKanaBytes small_kana_other = {{0x08, 0x23, 0x08, 0x23}, {0x00, 0x00}};

namespace {

constexpr uint8_t JMP_NEAR = 0xE9;
constexpr int FIRST_LETTER_KEY = 33;
constexpr int LAST_BASE_KEY = BASE_KEY_COUNT - 1;
constexpr int F1_KEY = 14;
constexpr int F10_KEY = 23;
constexpr int FIRST_LABELLED_FUNCTION = 7;  // 00..06 hold the hook instead
constexpr int NO_SLOT = SLOT_COUNT + 1;     // what a key without a slot points at

// Every block as it goes into the file.
struct DriverBlocks {
  uint8_t labels[LABEL_BLOCK_SIZE];
  uint8_t slots[SLOT_TABLE_SIZE];
  uint16_t table1[FUNCTION_COUNT];
  uint16_t table2[FUNCTION_COUNT];
  uint8_t hook_site[HOOK_SITE_SIZE];
  uint8_t mode_bytes[DRIVER_MODE_BYTES];
  uint8_t mode7;
};

int base_key_of(KeyCode key) {
  const int b = key & 0xFF;
  return b < BASE_KEY_COUNT ? b : 0;
}

void fill_slot(uint8_t* slots, int slot, const BaseKey& key) {
  slots[slot - 1] = key.scan_code;
  slots[SLOT_COUNT + slot - 1] = key.shift_code;
  slots[2 * SLOT_COUNT + slot - 1] = key.ctrl_code;
}

// Keys 1..32 always stand in their own slot. The letter keys exist only
// while CTRL is held, so they may take the slots of keys nobody uses, from
// the top down; the hook then tells the driver whether CTRL is down.
int16_t build_slots(const CustomData& data, uint8_t* slots, bool& letter_layout) {
  bool used[BASE_KEY_COUNT] = {};
  for (int n = 1; n <= LAST_BASE_KEY; ++n) used[n] = base_keys[n].always_counted != 0;
  letter_layout = false;
  for (KeyCode key : data.keys) {
    const int b = base_key_of(key);
    used[b] = true;
    if (b >= FIRST_LETTER_KEY) letter_layout = true;
  }

  if (!letter_layout) {
    for (int n = 1; n <= SLOT_COUNT; ++n) fill_slot(slots, n, base_keys[n]);
    return DRIVER_OK;
  }

  int in_use = 0;
  for (int n = 1; n <= LAST_BASE_KEY; ++n) in_use += used[n];
  // Only a data file can bring this; a letter without a slot would point
  // outside the table, and dropping one silently would lose an assignment.
  if (in_use > SLOT_COUNT) return DRIVER_TOO_MANY_KEYS;

  std::memset(slots, SLOT_EMPTY, SLOT_TABLE_SIZE);
  for (int n = 1; n <= SLOT_COUNT; ++n) {
    if (used[n]) fill_slot(slots, n, base_keys[n]);
  }
  // With at most 32 keys in use an empty slot is always left at or below
  // the cursor: every slot above it is filled.
  int cursor = SLOT_COUNT;
  for (int n = LAST_BASE_KEY; n >= FIRST_LETTER_KEY; --n) {
    if (!used[n]) continue;
    while (slots[cursor - 1] != SLOT_EMPTY) --cursor;
    fill_slot(slots, cursor, base_keys[n]);
  }
  return DRIVER_OK;
}

// The lowest slot that holds the key; a key with none, such as a modifier
// on base key 0 in the plain layout, points just past the table, where
// the driver finds no key either.
int slot_of(const uint8_t* slots, int base_key) {
  const uint8_t scan = base_keys[base_key].scan_code;
  for (int n = 1; n <= SLOT_COUNT; ++n) {
    if (slots[n - 1] == scan) return n;
  }
  return NO_SLOT;
}

int16_t build_blocks(const CustomData& data, int16_t version, DriverBlocks& b) {
  const DriverVersion& v = driver_versions[version];

  std::memcpy(b.labels, key_labels.data(), LABEL_BLOCK_SIZE);
  std::memcpy(b.labels, hook_code, HOOK_CODE_SIZE);
  b.labels[HOOK_CTRL_STATE_AT] = static_cast<uint8_t>(v.ctrl_state_addr & 0xFF);
  b.labels[HOOK_CTRL_STATE_AT + 1] = static_cast<uint8_t>(v.ctrl_state_addr >> 8);

  bool letter_layout;
  const int16_t status = build_slots(data, b.slots, letter_layout);
  if (status != DRIVER_OK) return status;

  for (int f = 0; f < FUNCTION_COUNT; ++f) {
    const KeyCode key = data.keys[f];
    const uint16_t word =
        key == 0 ? WORD_NO_KEY
                 : static_cast<uint16_t>((key & 0xFF00) | slot_of(b.slots, base_key_of(key)));
    b.table1[f] = word;
    b.table2[f] = word;
  }

  // The driver shows the labels beside the function keys by slot: a letter
  // standing in an F key's own slot must not show that slot's label.
  for (int n = F1_KEY; n <= F10_KEY; ++n) {
    if (b.slots[n - 1] == base_keys[n].scan_code) continue;
    for (int f = FIRST_LABELLED_FUNCTION; f < FUNCTION_COUNT; ++f) {
      if ((b.table1[f] & 0xFF) == n) std::memset(b.labels + KEY_LABEL_SIZE * f, ' ', KEY_LABEL_SIZE);
    }
  }

  // The driver moves the cursor with table 1: these stay on the arrow keys,
  // which are always in slots 10, 11, 9 and 12.
  b.table1[2] = 0x000A;
  b.table1[3] = 0x000B;
  b.table1[5] = 0x0009;
  b.table1[6] = 0x000C;

  if (letter_layout) {
    const uint16_t jump = static_cast<uint16_t>(v.label_block_at - (v.hook_at + HOOK_SITE_SIZE));
    b.hook_site[0] = JMP_NEAR;
    b.hook_site[1] = static_cast<uint8_t>(jump & 0xFF);
    b.hook_site[2] = static_cast<uint8_t>(jump >> 8);
  } else {
    std::memcpy(b.hook_site, hook_return[version], HOOK_SITE_SIZE);
  }

  b.mode_bytes[0] = join_mode_flags(data.modes);
  for (int j = 1; j < DRIVER_MODE_BYTES; ++j) b.mode_bytes[j] = data.modes[j + 2];
  b.mode7 = data.modes[7];
  return DRIVER_OK;
}

constexpr int MAX_PATCHES = 4 + COLOR_COUNT + DRIVER_MODE_BYTES + 4 + 2 + 1;

struct PatchList {
  WriteRange patches[MAX_PATCHES];
  int count = 0;
  uint8_t tables[ASSIGN_TABLES_SIZE];
  void add(uint32_t at, const void* bytes, size_t size) { patches[count++] = WriteRange{at, bytes, size}; }
};

// The blocks in the order they are written.
void list_patches(const DriverVersion& v, const DriverBlocks& b, const CustomData& data, PatchList& list) {
  for (int f = 0; f < FUNCTION_COUNT; ++f) {
    const uint16_t words[2] = {b.table1[f], b.table2[f]};
    for (int t = 0; t < 2; ++t) {
      uint8_t* at = list.tables + t * (ASSIGN_TABLES_SIZE / 2) + 2 * f;
      at[0] = static_cast<uint8_t>(words[t] & 0xFF);
      at[1] = static_cast<uint8_t>(words[t] >> 8);
    }
  }
  list.add(v.label_block_at, b.labels, sizeof b.labels);
  list.add(v.slot_table_at, b.slots, sizeof b.slots);
  list.add(v.assign_tables_at, list.tables, sizeof list.tables);
  list.add(v.hook_at, b.hook_site, sizeof b.hook_site);
  for (int i = 0; i < COLOR_COUNT; ++i) list.add(v.color_at[i], &data.colors[i], 1);
  for (int j = 0; j < DRIVER_MODE_BYTES; ++j) list.add(v.mode_at[j], &b.mode_bytes[j], 1);
  const SmallKanaBytes& kana = b.mode7 == SMALL_KANA_LA ? small_kana_la : small_kana_other;
  for (int k = 0; k < 4; ++k) {
    list.add(uint32_t{v.small_kana_table_at} + SMALL_KANA_TABLE_OFFSETS[k], &kana.table[k], 1);
  }
  for (int k = 0; k < 2; ++k) {
    list.add(uint32_t{v.small_kana_code_at} + SMALL_KANA_CODE_OFFSETS[k], &kana.code[k], 1);
  }
  list.add(v.small_kana_at, &b.mode7, 1);
}

}  // namespace

int16_t store_driver_data(const char* path, int16_t version) {
  if (version < 0 || version >= DRIVER_VERSION_COUNT) return DRIVER_FILE_FAILED;
  const DriverVersion& v = driver_versions[version];
  DriverBlocks blocks;
  const int16_t built = build_blocks(custom_data, version, blocks);
  if (built != DRIVER_OK) return built;
  PatchList list;
  list_patches(v, blocks, custom_data, list);

  const int handle = dos_open(path, OpenMode::update);
  if (handle < 0) return DRIVER_FILE_FAILED;
  // The file the handle holds is the one written: it must still be the
  // build asked about, whatever took the name's place since.
  const int16_t build = identify_open_driver(handle);
  if (build != version) {
    dos_close(handle);
    return build == DRIVER_FILE_FAILED ? DRIVER_FILE_FAILED : DRIVER_UNKNOWN;
  }
  // Patching in place must never make the file longer: a file too short
  // for the build is not that build, whatever its signatures say.
  const long size = dos_file_size(handle);
  const bool fits = size >= 0 && static_cast<unsigned long>(size) >= driver_write_end(v);
  // The driver is never left half patched: the journal holds what every
  // block held until all of them are on the device.
  const bool written = fits && dos_write_ranges(handle, list.patches, static_cast<size_t>(list.count));
  // Once the bytes are on the device, the write has happened whatever
  // close says.
  dos_close(handle);
  return written ? DRIVER_OK : DRIVER_FILE_FAILED;
}
