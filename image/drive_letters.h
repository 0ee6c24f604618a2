// The drive letters of a disk image's volumes, as PC-98 MS-DOS gives them:
// a floppy's one volume is A:; on a hard disk, in the order of the
// partition table, each active partition of a DOS FAT12 or FAT16 type gets
// the next letter. Only the table entry decides, never what the volume
// holds, so that a damaged volume keeps its letter and no letter moves.
#ifndef KANATUNE_IMAGE_DRIVE_LETTERS_H_
#define KANATUNE_IMAGE_DRIVE_LETTERS_H_

#include <cstdint>
#include <vector>

#include "image/disk_image.h"

struct DriveLetter {
  char letter;            // 'A'..'Z', or 0
  const char* no_letter;  // why it has none (English, for the catalogue); nullptr with a letter
};

// The partition table's system byte: bit 7 active (clear: sleeping), the
// low bits the file system.
bool partition_active(uint8_t system);
bool partition_is_fat32(uint8_t system);

// One for each partition of the layout, in its order.
std::vector<DriveLetter> assign_drive_letters(const DiskLayout& layout);

#endif  // KANATUNE_IMAGE_DRIVE_LETTERS_H_
