// DIP, a 2HD floppy behind a 256-byte header (MAME's dip_dsk.cpp): it has
// no mark, so it is known by its size, exactly the header and 77
// cylinders of 2 heads by 8 sectors of 1024 bytes, and by the FAT boot
// sector after the header.
#include "image/containers.h"

namespace {
constexpr uint32_t kHeader = 0x100;
constexpr uint64_t kDisk = 77 * 2 * 8 * 1024;
}  // namespace

ImageCheck read_dip(const ImageSource& source, DiskLayout* layout, const char**) {
  if (source.size != kHeader + kDisk || !fat_boot_at(source, kHeader)) return ImageCheck::not_image;
  layout->format = ImageFormat::dip;
  layout->data_offset = kHeader;
  layout->data_end = source.size;
  layout->sector_size = 1024;
  layout->sectors = 8;
  layout->heads = 2;
  layout->cylinders = 77;
  set_floppy_volume(layout);
  return ImageCheck::ok;
}
