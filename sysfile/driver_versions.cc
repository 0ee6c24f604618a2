#include "sysfile/driver_versions.h"

#include <algorithm>
#include <cstring>

#include "files/dos_file.h"
#include "text/sjis.h"

// Searched in this order: the first match wins. "DOS3.3D" and "DOS5.0"
// share their first signature and differ only in where the second stands.
const DriverVersion driver_versions[DRIVER_VERSION_COUNT] = {
    {"DOS3.3C"_sj, 0x0082, "DOS3.3C AI03.00", 0x0000, nullptr,
     0x15FD, 0x165E, 0x191A, 0x299F, 0x1F6C,
     {0x7EAA, 0x7EAC, 0x7EAE, 0x7EB0, 0x7EB2, 0x9073, 0x8D54, 0x906B},
     {0x1F8E, 0x2915, 0x29AE, 0x29B2, 0x2A40},
     0xA5C2, 0xA786, 0xA99D},
    {"Windows 3.0x"_sj, 0x0082, "DOS3.3C AI03.0:", 0x0000, nullptr,
     0x15FD, 0x165E, 0x191A, 0x299F, 0x1F6C,
     {0x7EAA, 0x7EAC, 0x7EAE, 0x7EB0, 0x7EB2, 0x9073, 0x8D54, 0x906B},
     {0x1F8E, 0x2915, 0x29AE, 0x29B2, 0x2A40},
     0xA5C2, 0xA786, 0xA99D},
    {"DOS3.3D"_sj, 0x0082, "DOS5.0  AI00.01", 0x1141, "NECAI Ver1.00",
     0x1688, 0x16E8, 0x1837, 0xEDA4, 0x1E91,
     {0x6F78, 0x6F7A, 0x6F7C, 0x6F7E, 0x6F80, 0x8214, 0x7EF5, 0x820C},
     {0xDCAC, 0xDE07, 0xDE08, 0xDE0A, 0xDE0B},
     0x97E4, 0x99C6, 0x9BFF},
    {"DOS5.0"_sj, 0x0082, "DOS5.0  AI00.01", 0x103F, "NECAI Ver1.00",
     0x1A84, 0x1AE4, 0x1C33, 0xF2A6, 0x232D,
     {0x7446, 0x7448, 0x744A, 0x744C, 0x744E, 0x86E2, 0x83C3, 0x86DA},
     {0xE1AE, 0xE309, 0xE30A, 0xE30C, 0xE30D},
     0x9CB2, 0x9E94, 0xA0CD},
    {"DOS5.0A"_sj, 0x0082, "DOS5.0A AI00.02", 0x0F07, "NECAI Ver1.00",
     0x1AD4, 0x1B34, 0x1C83, 0xF279, 0x23AF,
     {0x784A, 0x784C, 0x784E, 0x7850, 0x7852, 0x8AED, 0x87CE, 0x8AE5},
     {0xE370, 0xE4D3, 0xE4D4, 0xE4D6, 0xE4D7},
     0xA108, 0xA379, 0xA5B2},
};

uint32_t driver_write_end(const DriverVersion& v) {
  // Offsets plus distances go past 16 bits unwrapped.
  uint32_t end = 0;
  auto block = [&end](uint32_t at, uint32_t size) { end = std::max(end, at + size); };
  block(v.label_block_at, LABEL_BLOCK_SIZE);
  block(v.slot_table_at, SLOT_TABLE_SIZE);
  block(v.assign_tables_at, ASSIGN_TABLES_SIZE);
  block(v.hook_at, HOOK_SITE_SIZE);
  for (uint16_t at : v.color_at) block(at, 1);
  for (uint16_t at : v.mode_at) block(at, 1);
  for (uint16_t d : SMALL_KANA_TABLE_OFFSETS) block(uint32_t{v.small_kana_table_at} + d, 1);
  for (uint16_t d : SMALL_KANA_CODE_OFFSETS) block(uint32_t{v.small_kana_code_at} + d, 1);
  block(v.small_kana_at, 1);
  return end;
}

namespace {

enum class Signature { found, absent, unreadable };

// Only the signature's own length counts; what follows it is not looked at.
// A signature cut off by the end of the file does not match; a file that
// cannot be read is not known to be of any kind.
Signature check_signature(int handle, uint16_t at, const char* signature) {
  char found[56];
  if (!dos_seek(handle, at)) return Signature::unreadable;
  const long got = dos_read(handle, found, sizeof found);
  if (got < 0) return Signature::unreadable;
  const size_t length = std::strlen(signature);
  const bool same = got >= static_cast<long>(length) && std::memcmp(found, signature, length) == 0;
  return same ? Signature::found : Signature::absent;
}

}  // namespace

int16_t identify_driver(const char* path) {
  const int handle = dos_open(path, OpenMode::read);
  if (handle < 0) return dos_open_failed_to_read() ? DRIVER_FILE_FAILED : DRIVER_NOT_FOUND;
  const int16_t result = identify_open_driver(handle);
  dos_close(handle);
  return result;
}

int16_t identify_open_driver(int handle) {
  int16_t result = DRIVER_UNKNOWN;
  for (int16_t i = 0; i < DRIVER_VERSION_COUNT && result == DRIVER_UNKNOWN; ++i) {
    const DriverVersion& v = driver_versions[i];
    Signature s = check_signature(handle, v.signature_at, v.signature);
    if (s == Signature::found && v.signature2) s = check_signature(handle, v.signature2_at, v.signature2);
    if (s == Signature::found) result = i;
    if (s == Signature::unreadable) result = DRIVER_FILE_FAILED;
  }
  return result;
}
