#include "image/drive_letters.h"

#include "dos/dos_error.h"

namespace {

// The system byte of a PC-98 partition entry: bit 7 set for an active
// partition, clear for a sleeping one; the low seven bits the kind, 0x01
// FAT12, 0x11 FAT16 (under 32 MB), 0x21 FAT16 (32 MB and over), 0x61
// FAT32. From the PC-98 partition table as FreeBSD's pc98 disk code and
// the public 98tombr tool lay it out.
constexpr uint8_t kActive = 0x80;
constexpr uint8_t kKind = 0x7F;
constexpr uint8_t kFat12 = 0x01;
constexpr uint8_t kFat16Small = 0x11;
constexpr uint8_t kFat16 = 0x21;
constexpr uint8_t kFat32 = 0x61;

bool dos_kind(uint8_t system) {
  const uint8_t kind = system & kKind;
  return kind == kFat12 || kind == kFat16Small || kind == kFat16;
}

}  // namespace

bool partition_active(uint8_t system) { return (system & kActive) != 0; }
bool partition_is_fat32(uint8_t system) { return (system & kKind) == kFat32; }

std::vector<DriveLetter> assign_drive_letters(const DiskLayout& layout) {
  std::vector<DriveLetter> letters;
  if (layout.floppy) return std::vector<DriveLetter>(layout.partitions.size(), DriveLetter{'A', nullptr});
  char next = 'A';
  for (const DiskPartition& p : layout.partitions) {
    if (partition_is_fat32(p.sid)) {
      letters.push_back({0, N_("a FAT32 partition, which MS-DOS gives no letter")});
    } else if (!dos_kind(p.sid)) {
      letters.push_back({0, N_("not an MS-DOS partition")});
    } else if (!partition_active(p.sid)) {
      letters.push_back({0, N_("a sleeping partition")});
    } else if (next > 'Z') {
      letters.push_back({0, N_("past drive Z:")});
    } else {
      letters.push_back({next++, nullptr});
    }
  }
  return letters;
}
