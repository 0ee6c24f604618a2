// Dynamic VHD, as Microsoft's public description of the image format
// (2006) lays it out, every field big-endian: a 512-byte
// footer at the end (an older form 511 bytes) with the mark "conectix",
// the dynamic header's offset (at 16), the disk's current size (at 48),
// its type (at 60: 2 fixed, 3 dynamic, 4 differencing) and a checksum (at
// 64, the complement of the sum of the other bytes). The dynamic header
// ("cxsparse") gives the block table's offset (at 16), its entries (at 28)
// and the block size (at 32). Each entry is the sector (of 512 bytes)
// where a block starts, 0xFFFFFFFF for one not allocated; a block is a
// bitmap of its sectors, rounded up to whole sectors, then its data. A
// sector of a block not allocated, or whose bit is clear, reads as zero.
//
// A fixed VHD is a bare disk with the footer after it, read as one. The
// disk inside has no geometry of the PC-98's: as a bare disk's, it comes
// from its first FAT volume.
#include <cstring>
#include <vector>

#include "dos/dos_error.h"
#include "image/containers.h"

namespace {

constexpr uint32_t kFooter = 512;
constexpr uint32_t kSector = 512;
constexpr uint32_t kDynamic = 3, kDifferencing = 4;

ImageCheck refuse(const char** reason, const char* why) {
  *reason = why;
  return ImageCheck::damaged;
}

bool footer_found(const ImageSource& source, uint64_t at, uint8_t* footer) {
  return source.size >= at + kFooter - 1 && source.read(at, footer, kFooter - 1) &&
         std::memcmp(footer, "conectix", 8) == 0;
}

// A dynamic VHD keeps a copy of its footer at the start: with the one at
// the end missing, the file is cut short.
ImageCheck without_footer(const ImageSource& source, const char** reason) {
  uint8_t start[64];
  const bool copy = source.size >= sizeof start && source.read(0, start, sizeof start) &&
                    std::memcmp(start, "conectix", 8) == 0 &&
                    (be32(start + 60) == kDynamic || be32(start + 60) == kDifferencing);
  return copy ? refuse(reason, N_("the dynamic VHD is cut short: its footer at the end is missing"))
              : ImageCheck::not_image;
}

}  // namespace

ImageCheck read_dynamic_vhd(const ImageSource& source, DiskLayout* layout, const char** reason) {
  uint8_t footer[kFooter] = {};
  if (source.size < kFooter) return without_footer(source, reason);
  uint64_t footer_at = source.size - kFooter;
  if (!footer_found(source, footer_at, footer)) {
    footer_at = source.size - (kFooter - 1);
    if (!footer_found(source, footer_at, footer)) return without_footer(source, reason);
  }
  const uint32_t type = be32(footer + 60);
  if (type != kDynamic && type != kDifferencing) return ImageCheck::not_image;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 85; ++i) {
    if (i < 64 || i >= 68) sum += footer[i];
  }
  if (~sum != be32(footer + 64)) return refuse(reason, N_("the VHD footer's checksum does not match"));
  if (type == kDifferencing) {
    return refuse(
        reason,
        N_("a differencing VHD, whose sectors are partly in its parent disk: kanatune does not read it"));
  }
  const uint64_t size = be64(footer + 48);
  const uint64_t header_at = be64(footer + 16);
  uint8_t header[36];
  if (header_at > source.size || source.size - header_at < 1024 ||
      !source.read(header_at, header, sizeof header) || std::memcmp(header, "cxsparse", 8) != 0) {
    return refuse(reason, N_("the VHD's dynamic header is missing"));
  }
  const uint64_t table_at = be64(header + 16);
  const uint32_t entries = be32(header + 28), block = be32(header + 32);
  if (block < kSector || block % kSector != 0 || block > (256u << 20) || size == 0 ||
      (size + block - 1) / block > entries || entries > (1u << 24)) {
    return refuse(reason, N_("the VHD's dynamic header does not hold together"));
  }
  if (table_at > source.size || uint64_t{entries} * 4 > source.size - table_at) {
    return refuse(reason, N_("the VHD's block table lies past the end of the image"));
  }
  std::vector<uint8_t> table(uint64_t{entries} * 4);
  if (!source.read(table_at, table.data(), table.size()))
    return refuse(reason, N_("the image file cannot be read"));
  const uint64_t blocks = (size + block - 1) / block;
  const uint64_t bitmap_bytes = (block / kSector / 8 + kSector - 1) / kSector * kSector;
  layout->map_unit = block;
  layout->sector_map.assign(static_cast<size_t>(blocks), kUnitAbsent);
  layout->bitmap_at.assign(static_cast<size_t>(blocks), 0);
  layout->bitmaps.assign(static_cast<size_t>(blocks), std::string());
  for (uint64_t b = 0; b < blocks; ++b) {
    const uint32_t sector = be32(table.data() + b * 4);
    if (sector == 0xFFFFFFFFu) continue;
    const uint64_t at = uint64_t{sector} * kSector;
    if (at > source.size || bitmap_bytes + block > source.size - at) {
      return refuse(reason, N_("a VHD block lies past the end of the image"));
    }
    std::string bits(static_cast<size_t>(bitmap_bytes), '\0');
    if (!source.read(at, bits.data(), bits.size()))
      return refuse(reason, N_("the image file cannot be read"));
    layout->sector_map[b] = at + bitmap_bytes;
    layout->bitmap_at[b] = at;
    layout->bitmaps[b] = std::move(bits);
  }
  // New blocks go where the footer is, the footer after them.
  layout->table_at = table_at;
  layout->footer_at = footer_at;
  layout->footer.assign(reinterpret_cast<const char*>(footer), static_cast<size_t>(source.size - footer_at));
  layout->bitmap_bytes = bitmap_bytes;
  layout->data_offset = 0;
  layout->data_end = size;
  DiskLayout disk = *layout;
  const ImageSource view = disk_view(source, disk);
  ImageCheck check = ImageCheck::ok;
  if (fat_boot_at(view, 0)) {
    layout->sector_size = 0;
    set_floppy_volume(layout);
  } else {
    check = read_bare_disk(view, layout, reason);
    if (check == ImageCheck::not_image) {
      return refuse(reason, N_("the VHD's disk has neither a PC-98 partition table nor a FAT volume"));
    }
    // The bare disk's reading sets the disk's span from the view's size.
    layout->data_offset = 0;
    layout->data_end = size;
  }
  layout->format = ImageFormat::vhd_dynamic;
  return check;
}
