#include "image/disk_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dos/dos_error.h"
#include "image/containers.h"
#include "image/fat_volume.h"
#include "image/little_endian.h"

const char* image_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::hdi: return "HDI";
    case ImageFormat::fdi: return "FDI";
    case ImageFormat::nhd: return "NHD";
    case ImageFormat::thd: return "THD";
    case ImageFormat::raw_floppy: return "bare floppy";
    case ImageFormat::raw_disk: return "bare hard disk";
    case ImageFormat::d88: return "D88";
    case ImageFormat::nfd_r0: return "NFD r0";
    case ImageFormat::nfd_r1: return "NFD r1";
    case ImageFormat::v98_fdd: return "Virtual98 FDD";
    case ImageFormat::v98_hdd: return "Virtual98 HDD";
    case ImageFormat::slh: return "SLH";
    case ImageFormat::dip: return "DIP";
    case ImageFormat::dcp: return "DCP/DCU";
    case ImageFormat::dim: return "DIM";
    case ImageFormat::vhd_dynamic: return "dynamic VHD";
  }
  return "?";
}

namespace {

bool sector_size_known(uint32_t n) { return n == 256 || n == 512 || n == 1024 || n == 2048; }

constexpr int kPartitionEntries = 16;
constexpr int kEntrySize = 32;
constexpr uint32_t kThdHeader = 256;
constexpr uint32_t kThdHeads = 8;
constexpr uint32_t kThdSectors = 33;
constexpr uint32_t kThdSectorSize = 256;
constexpr uint32_t kNhdHeader = 512;
const char kNhdMagic[] = "T98HDDIMAGE.R0";  // with its NUL: 15 bytes
// A bare hard disk's first volume is looked for this far into the file.
constexpr uint64_t kRawScan = 4u << 20;

// The first bytes of the data are a FAT boot sector: the one volume of a
// floppy (or of a later system's FAT32 disk, listed and refused).
bool fat_at(const ImageSource& source, uint64_t at) {
  uint8_t boot[64];
  if (at > source.size || source.size - at < sizeof boot || !source.read(at, boot, sizeof boot)) return false;
  const FatCheck check = check_boot_sector(boot, sizeof boot);
  return check == FatCheck::ok || check == FatCheck::fat32;
}

void as_floppy(DiskLayout* layout) {
  layout->floppy = true;
  layout->partitions = {DiskPartition{layout->data_offset, layout->data_end - layout->data_offset, 0, 0, {}}};
}

struct Entry {
  uint8_t mid, sid;
  uint32_t sector, head, cylinder, end_cylinder;
  std::string name;
};

// The table's entries, empty ones left out, from its bytes.
std::vector<Entry> table_entries(const uint8_t* table, size_t bytes) {
  std::vector<Entry> out;
  for (size_t i = 0; i + kEntrySize <= bytes && i < kPartitionEntries * kEntrySize; i += kEntrySize) {
    const uint8_t* e = table + i;
    if (e[0] == 0 && e[1] == 0) continue;
    Entry entry{e[0],
                e[1],
                e[8],
                e[9],
                u16(e + 10),
                u16(e + 14),
                std::string(reinterpret_cast<const char*>(e + 16), 16)};
    while (!entry.name.empty() && (entry.name.back() == ' ' || entry.name.back() == '\0'))
      entry.name.pop_back();
    out.push_back(entry);
  }
  return out;
}

// The partitions of a hard disk whose geometry is known.
ImageCheck read_partitions(const ImageSource& source, DiskLayout* layout, const char** reason) {
  const uint64_t table_at = layout->data_offset + layout->sector_size;
  const uint64_t available = layout->data_end > table_at ? layout->data_end - table_at : 0;
  const size_t bytes = static_cast<size_t>(std::min<uint64_t>(available, kPartitionEntries * kEntrySize));
  std::vector<uint8_t> table(bytes);
  if (bytes < kEntrySize || !source.read(table_at, table.data(), bytes)) {
    return with_reason(reason, ImageCheck::damaged, N_("the partition table lies past the end of the image"));
  }
  const uint64_t track = layout->sectors;
  const uint64_t cylinder = track * layout->heads;
  for (const Entry& e : table_entries(table.data(), bytes)) {
    if (e.sector >= layout->sectors || e.head >= layout->heads || e.cylinder >= layout->cylinders) {
      return with_reason(reason, ImageCheck::damaged, N_("a partition starts past the end of the disk"));
    }
    const uint64_t first = (e.cylinder * cylinder + e.head * track + e.sector) * layout->sector_size;
    const uint64_t offset = layout->data_offset + first;
    if (offset >= layout->data_end) return with_reason(reason, ImageCheck::damaged, N_("a partition starts past the end of the disk"));
    // The end cylinder is the partition's last.
    const uint64_t end =
        layout->data_offset + (e.end_cylinder + uint64_t{1}) * cylinder * layout->sector_size;
    const uint64_t size = end > offset ? std::min(end, layout->data_end) - offset : 0;
    layout->partitions.push_back(DiskPartition{offset, size, e.mid, e.sid, e.name});
  }
  return ImageCheck::ok;
}

bool geometry_sane(uint32_t sector_size, uint32_t sectors, uint32_t heads, uint32_t cylinders) {
  return sector_size_known(sector_size) && sectors >= 1 && sectors <= 255 && heads >= 1 && heads <= 255 &&
         cylinders >= 1 && cylinders <= 65535;
}

// HDI and FDI share a header of eight little-endian words: reserved, type,
// header size, data size, sector size, sectors, heads, cylinders.
ImageCheck try_hdi(const ImageSource& source, const uint8_t* head, DiskLayout* layout, const char** reason) {
  const uint32_t header = u32(head + 8), data = u32(head + 12);
  const uint32_t ss = u32(head + 16), sectors = u32(head + 20), heads = u32(head + 24),
                 cylinders = u32(head + 28);
  if (u32(head) != 0 || header < 32 || header > (1u << 20) || data == 0 ||
      !geometry_sane(ss, sectors, heads, cylinders)) {
    return ImageCheck::not_image;
  }
  if (uint64_t{header} + data > source.size)
    return with_reason(reason, ImageCheck::damaged, N_("the image is shorter than its header says"));
  layout->data_offset = header;
  layout->data_end = uint64_t{header} + data;
  layout->sector_size = ss;
  layout->sectors = sectors;
  layout->heads = heads;
  layout->cylinders = cylinders;
  if (fat_at(source, header)) {
    layout->format = ImageFormat::fdi;
    as_floppy(layout);
    return ImageCheck::ok;
  }
  layout->format = ImageFormat::hdi;
  return read_partitions(source, layout, reason);
}

ImageCheck try_nhd(const ImageSource& source, const uint8_t* head, DiskLayout* layout, const char** reason) {
  if (std::memcmp(head, kNhdMagic, sizeof kNhdMagic) != 0) return ImageCheck::not_image;
  uint8_t fields[16];
  if (source.size < kNhdHeader || !source.read(0x110, fields, sizeof fields)) {
    return with_reason(reason, ImageCheck::damaged, N_("the image is shorter than its header"));
  }
  const uint32_t header = u32(fields), cylinders = u32(fields + 4);
  const uint32_t heads = u16(fields + 8), sectors = u16(fields + 10), ss = u16(fields + 12);
  if (header < kNhdHeader || !geometry_sane(ss, sectors, heads, cylinders)) {
    return with_reason(reason, ImageCheck::damaged, N_("the image's header gives no disk geometry"));
  }
  const uint64_t data = uint64_t{cylinders} * heads * sectors * ss;
  if (header > source.size || data > source.size - header) {
    return with_reason(reason, ImageCheck::damaged, N_("the image is shorter than its header says"));
  }
  layout->format = ImageFormat::nhd;
  layout->data_offset = header;
  layout->data_end = header + data;
  layout->sector_size = ss;
  layout->sectors = sectors;
  layout->heads = heads;
  layout->cylinders = cylinders;
  return read_partitions(source, layout, reason);
}

// THD has no mark: its 256-byte header gives the cylinders, and the file is
// exactly that many of 8 heads by 33 sectors of 256 bytes.
ImageCheck try_thd(const ImageSource& source, const uint8_t* head, DiskLayout* layout, const char** reason) {
  const uint32_t cylinders = u16(head);
  const uint64_t cylinder = uint64_t{kThdHeads} * kThdSectors * kThdSectorSize;
  if (cylinders == 0 || source.size != kThdHeader + cylinders * cylinder) return ImageCheck::not_image;
  layout->format = ImageFormat::thd;
  layout->data_offset = kThdHeader;
  layout->data_end = source.size;
  layout->sector_size = kThdSectorSize;
  layout->sectors = kThdSectors;
  layout->heads = kThdHeads;
  layout->cylinders = cylinders;
  return read_partitions(source, layout, reason);
}

// A bare hard disk tells its geometry only through its first FAT volume:
// the boot sector's sectors per track and heads, and its hidden sectors,
// which are where the first partition of the table starts.
ImageCheck try_raw_disk(const ImageSource& source, DiskLayout* layout, const char** reason) {
  const uint64_t scan = std::min(source.size, kRawScan);
  std::vector<uint8_t> bytes(static_cast<size_t>(scan));
  if (scan < 1024 || !source.read(0, bytes.data(), bytes.size())) return ImageCheck::not_image;
  for (uint64_t at = 512; at + 64 <= scan; at += 256) {
    const uint8_t* boot = bytes.data() + at;
    if (check_boot_sector(boot, 64) != FatCheck::ok) continue;
    const uint32_t sectors = u16(boot + 24), heads = u16(boot + 26), hidden = u32(boot + 28);
    if (hidden == 0 || at % hidden != 0) continue;
    const uint32_t ss = static_cast<uint32_t>(at / hidden);
    if (!sector_size_known(ss) || sectors == 0 || sectors > 255 || heads == 0 || heads > 255) continue;
    if (uint64_t{ss} + kEntrySize > scan) continue;
    const std::vector<Entry> entries =
        table_entries(bytes.data() + ss,
                      static_cast<size_t>(std::min<uint64_t>(scan - ss, kPartitionEntries * kEntrySize)));
    if (entries.empty()) continue;
    const Entry& first = entries.front();
    if ((uint64_t{first.cylinder} * heads + first.head) * sectors + first.sector != hidden) continue;
    layout->format = ImageFormat::raw_disk;
    layout->data_offset = 0;
    layout->data_end = source.size;
    layout->sector_size = ss;
    layout->sectors = sectors;
    layout->heads = heads;
    layout->cylinders =
        static_cast<uint32_t>(std::min<uint64_t>(source.size / (uint64_t{ss} * sectors * heads), 65535));
    return read_partitions(source, layout, reason);
  }
  return ImageCheck::not_image;
}

// D88: a 0x2B0-byte header (name, write-protect flag at 0x1A, media at
// 0x1B, disk size at 0x1C, 164 track offsets from 0x20), each track a run
// of sectors, each sector a 16-byte header (cylinder, head, record, size
// code, sectors in the track, density, deleted mark, status, five unused,
// data size) and its data.
constexpr uint32_t kD88Header = 0x2B0;
constexpr int kD88Tracks = 164;

ImageCheck try_d88(const ImageSource& source, DiskLayout* layout, const char** reason) {
  uint8_t header[kD88Header];
  if (source.size < kD88Header || !source.read(0, header, sizeof header)) return ImageCheck::not_image;
  const uint32_t disk_size = u32(header + 0x1C);
  const uint8_t media = header[0x1B];
  const uint8_t protect = header[0x1A];
  const uint32_t first_track = u32(header + 0x20);
  // The first track follows the header (or its shorter form of 0x2A0 bytes
  // with 160 tracks); the disk fits in the file, or is the first of several.
  const bool shape = (media == 0x00 || media == 0x10 || media == 0x20 || media == 0x30 || media == 0x40) &&
                     (protect == 0x00 || protect == 0x10) &&
                     (first_track == kD88Header || first_track == 0x2A0) && disk_size >= first_track &&
                     disk_size <= source.size && header[16] == 0;
  if (!shape) return ImageCheck::not_image;
  const int tracks = first_track == kD88Header ? kD88Tracks : 160;
  struct Found {
    uint32_t cylinder, head, record;
    uint64_t at;
  };
  std::vector<Found> found;
  uint32_t sector_size = 0, per_track = 0, heads = 1, cylinders = 0;
  for (int t = 0; t < tracks; ++t) {
    uint64_t at = u32(header + 0x20 + 4 * t);
    if (at == 0) continue;
    uint32_t count = 1;
    for (uint32_t s = 0; s < count; ++s) {
      uint8_t sh[16];
      if (at + 16 > disk_size || !source.read(at, sh, sizeof sh))
        return with_reason(reason, ImageCheck::damaged, N_("a D88 track runs past the disk"));
      const uint32_t size = 128u << (sh[3] & 7);
      if (s == 0) count = u16(sh + 4);
      if (count == 0 || count > 64 || u16(sh + 14) != size || u16(sh + 4) != count) {
        return with_reason(reason, ImageCheck::damaged, N_("a D88 sector header does not hold together"));
      }
      if (sector_size == 0) sector_size = size;
      if (size != sector_size) return with_reason(reason, ImageCheck::damaged, N_("D88 sectors of different sizes"));
      if (at + 16 + size > disk_size) return with_reason(reason, ImageCheck::damaged, N_("a D88 sector runs past the disk"));
      if (sh[2] == 0) return with_reason(reason, ImageCheck::damaged, N_("a D88 sector numbered 0"));
      found.push_back(Found{sh[0], sh[1], sh[2], at + 16});
      per_track = std::max(per_track, count);
      heads = std::max<uint32_t>(heads, sh[1] + 1u);
      cylinders = std::max<uint32_t>(cylinders, sh[0] + 1u);
      at += 16 + size;
    }
  }
  if (found.empty()) return with_reason(reason, ImageCheck::damaged, N_("a D88 image without sectors"));
  if (heads > 2) return with_reason(reason, ImageCheck::damaged, N_("a D88 sector on a head past the second"));
  // Every sector of every track once, in the order of the disk.
  const uint64_t total = uint64_t{cylinders} * heads * per_track;
  std::vector<uint64_t> map(static_cast<size_t>(total), 0);
  for (const Found& f : found) {
    if (f.record > per_track) return with_reason(reason, ImageCheck::damaged, N_("a D88 sector numbered past its track"));
    const uint64_t n = (uint64_t{f.cylinder} * heads + f.head) * per_track + (f.record - 1);
    if (map[n] != 0) return with_reason(reason, ImageCheck::damaged, N_("a D88 sector stands twice"));
    map[n] = f.at;
  }
  for (uint64_t at : map) {
    if (at == 0) return with_reason(reason, ImageCheck::damaged, N_("a D88 sector is missing"));
  }
  layout->format = ImageFormat::d88;
  layout->sector_size = sector_size;
  layout->sectors = per_track;
  layout->heads = heads;
  layout->cylinders = cylinders;
  layout->data_offset = 0;
  layout->data_end = total * sector_size;
  layout->sector_map = std::move(map);
  layout->write_protected = protect == 0x10;
  layout->floppy = true;
  layout->partitions = {DiskPartition{0, layout->data_end, 0, 0, {}}};
  return ImageCheck::ok;
}

}  // namespace

ImageCheck read_disk_layout(const ImageSource& source, DiskLayout* layout, const char** reason) {
  *layout = DiskLayout{};
  *reason = "";
  uint8_t head[64] = {};
  if (source.size < sizeof head || !source.read(0, head, sizeof head)) return ImageCheck::not_image;
  // The other containers first: their marks are surer than THD's size.
  if (const ImageCheck other = read_container(source, layout, reason); other != ImageCheck::not_image) {
    return other;
  }
  *layout = DiskLayout{};
  for (auto attempt : {try_nhd, try_hdi, try_thd}) {
    const ImageCheck check = attempt(source, head, layout, reason);
    if (check != ImageCheck::not_image) return check;
    *layout = DiskLayout{};
  }
  if (const ImageCheck d88 = try_d88(source, layout, reason); d88 != ImageCheck::not_image) return d88;
  *layout = DiskLayout{};
  if (fat_at(source, 0)) {
    layout->format = ImageFormat::raw_floppy;
    layout->data_end = source.size;
    as_floppy(layout);
    return ImageCheck::ok;
  }
  const ImageCheck raw = try_raw_disk(source, layout, reason);
  if (raw == ImageCheck::not_image) *layout = DiskLayout{};
  return raw;
}

ImageCheck read_partition_table(const ImageSource& disk, DiskLayout* layout, const char** reason) {
  return read_partitions(disk, layout, reason);
}

ImageCheck read_bare_disk(const ImageSource& disk, DiskLayout* layout, const char** reason) {
  return try_raw_disk(disk, layout, reason);
}

void set_floppy_volume(DiskLayout* layout) { as_floppy(layout); }

bool fat_boot_at(const ImageSource& source, uint64_t at) { return fat_at(source, at); }
