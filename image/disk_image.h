// Disk images of PC-98 emulators, recognised by their content: the header
// formats HDI, FDI, NHD and THD, and bare sectors (a floppy whose first
// sector is a FAT boot sector, or a hard disk with the PC-98 partition
// table in its second sector). Everything is checked before it is used: a
// header or a table that points outside the file is a damaged image.
#ifndef KANATUNE_IMAGE_DISK_IMAGE_H_
#define KANATUNE_IMAGE_DISK_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The bytes of an image file: read gives count bytes from at, false when
// they cannot all be read.
struct ImageSource {
  uint64_t size = 0;
  std::function<bool(uint64_t at, void* buffer, size_t count)> read;
};

enum class ImageCheck {
  ok,
  not_image,  // nothing in it says disk image
  damaged,    // an image whose header, table or file system does not hold
};

enum class ImageFormat {
  hdi,
  fdi,
  nhd,
  thd,
  raw_floppy,
  raw_disk,
  d88,
  nfd_r0,
  nfd_r1,
  v98_fdd,
  v98_hdd,
  slh,
  dip,
  dcp,
  dim,
  vhd_dynamic,
};
// The container's name as show gives it: "FDI", "bare floppy", "NFD r0".
const char* image_format_name(ImageFormat format);

// A sector_map entry for a unit the file holds no bytes of: it reads as
// its fill byte (the low 8 bits), and cannot be written.
constexpr uint64_t kUnitAbsent = 0xFFFFFFFFFFFFFF00u;
inline bool unit_absent(uint64_t entry) { return entry >= kUnitAbsent; }

// A further copy of a unit in the file, written together with the first.
struct UnitCopy {
  uint64_t unit;
  uint64_t at;
};

struct DiskPartition {
  uint64_t offset;   // of its first byte on the disk: in the file, but for D88
  uint64_t size;     // as the partition table gives it
  uint8_t mid;       // the boot byte
  uint8_t sid;       // the system byte
  std::string name;  // the table's 16 bytes, trailing blanks and NULs dropped
  // A floppy whose boot sector holds no FAT parameters: the standard ones
  // of its media, as the first 64 bytes of a boot sector; else empty.
  std::vector<uint8_t> standard_boot;
  // An entry that does not fit the disk: why (English, for the catalogue).
  // It keeps its place, and its drive letter, and is never read.
  const char* damage;
};

struct DiskLayout {
  ImageFormat format = ImageFormat::raw_floppy;
  uint64_t data_offset = 0;  // the first sector
  uint64_t data_end = 0;     // one past the last byte of the sectors
  uint32_t sector_size = 0;  // physical; 0 where only the FAT tells (a bare floppy)
  uint32_t heads = 0;
  uint32_t sectors = 0;  // per track
  uint32_t cylinders = 0;
  bool floppy = false;                    // one volume, at data_offset
  std::vector<DiskPartition> partitions;  // a floppy's one volume too
  // D88: the disk's sectors stand in the file in no fixed order. Offsets
  // of the partitions, volumes and files are then offsets on the disk, and
  // sector_map gives where each sector's bytes lie in the file.
  std::vector<uint64_t> sector_map;
  uint32_t map_unit = 0;  // bytes of the disk per sector_map entry; 0: sector_size
  std::vector<UnitCopy> copies;
  // Units whose copies differ: what the disk holds there is unsure, and a
  // write to them is refused.
  std::vector<uint64_t> mixed_units;
  // A dynamic VHD: per unit (block), where its sector bitmap lies in the
  // file (0: none) and its bits; a sector whose bit is clear reads as zero.
  std::vector<uint64_t> bitmap_at;
  std::vector<std::string> bitmaps;
  // A dynamic VHD also takes new blocks at its end: where its block table
  // lies, where its footer stands (0: no new blocks) and the footer's
  // bytes, written again past each new block.
  uint64_t table_at = 0;
  uint64_t footer_at = 0;
  std::string footer;
  uint64_t bitmap_bytes = 0;
  // How a unit is named in a reason: a floppy's by cylinder, head and
  // record (one entry per unit), else by its first sector's number.
  std::vector<uint32_t> unit_chr;  // C << 16 | H << 8 | R
  bool write_protected = false;
};

// The bytes of the disk, as the volumes see them: the file itself, or for
// a container that keeps its sectors apart (D88, NFD, DCP, a dynamic VHD…)
// its units in the order of the disk, those the file lacks as their fill.
ImageSource disk_view(const ImageSource& file, const DiskLayout& layout);

// Where a stretch of the disk lies in the file, in pieces; a piece the
// file does not hold reads as fill.
struct DiskPiece {
  uint64_t at;  // in the file, when held
  uint64_t length;
  bool held;
  uint8_t fill;
};
std::vector<DiskPiece> disk_pieces(const DiskLayout& layout, uint64_t at, uint64_t length);

// What the image holds; *reason (English) says why it is refused.
ImageCheck read_disk_layout(const ImageSource& source, DiskLayout* layout, const char** reason);

// For the containers' readers (image/containers.h): a disk's partitions
// from the table in its second sector, its geometry known; and a bare hard
// disk's geometry and partitions, from its first FAT volume. Both read the
// disk through source, as the volumes see it.
ImageCheck read_partition_table(const ImageSource& disk, DiskLayout* layout, const char** reason);
ImageCheck read_bare_disk(const ImageSource& disk, DiskLayout* layout, const char** reason);
// A floppy's one volume over the whole disk; whether a FAT boot sector
// starts at the offset.
void set_floppy_volume(DiskLayout* layout);
bool fat_boot_at(const ImageSource& source, uint64_t at);

#endif  // KANATUNE_IMAGE_DISK_IMAGE_H_
