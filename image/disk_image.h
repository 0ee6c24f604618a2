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

enum class ImageFormat { hdi, fdi, nhd, thd, raw_floppy, raw_disk, d88 };
const char* image_format_name(ImageFormat format);

struct DiskPartition {
  uint64_t offset;   // of its first byte on the disk: in the file, but for D88
  uint64_t size;     // as the partition table gives it
  uint8_t mid;       // the boot byte
  uint8_t sid;       // the system byte
  std::string name;  // the table's 16 bytes, trailing blanks and NULs dropped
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
  bool write_protected = false;
};

// The bytes of the disk, as the volumes see them: the file itself, or for
// a D88 image its sectors in the order of the disk.
ImageSource disk_view(const ImageSource& file, const DiskLayout& layout);

// Where a stretch of the disk lies in the file, in pieces.
struct FilePiece {
  uint64_t at;
  uint64_t length;
};
std::vector<FilePiece> file_pieces(const DiskLayout& layout, uint64_t at, uint64_t length);

// What the image holds; *reason (English) says why it is refused.
ImageCheck read_disk_layout(const ImageSource& source, DiskLayout* layout, const char** reason);

#endif  // KANATUNE_IMAGE_DISK_IMAGE_H_
