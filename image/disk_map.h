// Writes into containers that keep the disk's sectors apart: what the
// volumes write at offsets of the disk becomes writes at offsets of the
// file, into every copy of a sector and, in a dynamic VHD, with the
// sectors' bitmap bits set. A write needing bytes the file does not hold
// is refused whole.
#ifndef KANATUNE_IMAGE_DISK_MAP_H_
#define KANATUNE_IMAGE_DISK_MAP_H_

#include <string>
#include <vector>

#include "image/disk_image.h"
#include "image/image_write.h"

// *file the ranges to write into the image file. False: nothing is to be
// written; *reason (English) says why and *where names the sector
// ("C 2 H 0 R 5", "sector 1234").
bool map_disk_write(const DiskLayout& layout, const std::vector<ImageRange>& disk,
                    std::vector<ImageRange>* file, const char** reason, std::string* where);

// Whether a write of that stretch of the disk would be taken: every unit
// of it has bytes in the file, one copy or copies all alike.
bool disk_writable(const DiskLayout& layout, uint64_t at, uint64_t length);

#endif  // KANATUNE_IMAGE_DISK_MAP_H_
