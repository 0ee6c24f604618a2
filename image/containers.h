// The disk-image containers read beside HDI, NHD, THD, FDI, D88 and bare
// images, each in a file of its own (image/container_*.cc), tried in one
// table by read_container. Each reader knows its container by its mark or,
// where it has none, by its exact size, never by the file's name.
#ifndef KANATUNE_IMAGE_CONTAINERS_H_
#define KANATUNE_IMAGE_CONTAINERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "image/disk_image.h"

// The first of the containers below that the file is; not_image when none.
ImageCheck read_container(const ImageSource& source, DiskLayout* layout, const char** reason);

ImageCheck read_nfd(const ImageSource& source, DiskLayout* layout, const char** reason);
ImageCheck read_virtual98_fdd(const ImageSource& source, DiskLayout* layout, const char** reason);
ImageCheck read_virtual98_hdd(const ImageSource& source, DiskLayout* layout, const char** reason);
ImageCheck read_slh(const ImageSource& source, DiskLayout* layout, const char** reason);
ImageCheck read_dynamic_vhd(const ImageSource& source, DiskLayout* layout, const char** reason);
ImageCheck read_dim(const ImageSource& source, DiskLayout* layout, const char** reason);
ImageCheck read_dcp(const ImageSource& source, DiskLayout* layout, const char** reason);
ImageCheck read_dip(const ImageSource& source, DiskLayout* layout, const char** reason);
ImageCheck refuse_chd(const ImageSource& source, DiskLayout* layout, const char** reason);

// A floppy's sectors as a container lists them, in any order.
struct FoundSector {
  uint32_t cylinder, head, record;  // record from 1
  uint32_t size;
  uint64_t at;  // in the file, or kUnitAbsent | the byte it reads as
};
// The disk those sectors make: every sector of every track in the order of
// the disk, one never listed reading as 0xE5 (an unformatted one); a
// sector listed twice is one whose copies are all written, and whose
// copies, when they differ, make it refuse writes.
ImageCheck layout_floppy(const ImageSource& source, const std::vector<FoundSector>& found, ImageFormat format,
                         DiskLayout* layout, const char** reason);

// Little- and big-endian fields.
inline uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }
inline uint64_t le64(const uint8_t* p) { return le32(p) | (uint64_t{le32(p + 4)} << 32); }
inline uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint64_t be64(const uint8_t* p) { return (uint64_t{be32(p)} << 32) | be32(p + 4); }

#endif  // KANATUNE_IMAGE_CONTAINERS_H_
