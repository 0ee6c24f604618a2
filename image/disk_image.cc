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

// The partition table fills the second sector, 32 bytes an entry: 16
// entries in a sector of 512 bytes or more, 8 in one of 256 (SASI). Some
// descriptions of the 256-byte layout let the table run on into the third
// sector; reading only the second refuses no disk that reading both takes.
constexpr int kPartitionEntries = 16;
constexpr int kEntrySize = 32;
size_t table_bytes(uint32_t sector_size) {
  return std::min<size_t>(sector_size, size_t{kPartitionEntries} * kEntrySize);
}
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
  layout->partitions = {
      DiskPartition{layout->data_offset, layout->data_end - layout->data_offset, 0, 0, {}, {}, nullptr}};
}

struct Entry {
  uint8_t mid, sid;
  uint32_t sector, head, cylinder, end_sector, end_head, end_cylinder;
  std::string name;
};

// The table's entries, empty ones left out, from its bytes.
std::vector<Entry> table_entries(const uint8_t* table, size_t bytes) {
  std::vector<Entry> out;
  for (size_t i = 0; i + kEntrySize <= bytes && i < kPartitionEntries * kEntrySize; i += kEntrySize) {
    const uint8_t* e = table + i;
    if (e[0] == 0 && e[1] == 0) continue;
    Entry entry{e[0],  e[1],        e[8],
                e[9],  u16(e + 10), e[12],
                e[13], u16(e + 14), std::string(reinterpret_cast<const char*>(e + 16), 16)};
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
  const size_t bytes = static_cast<size_t>(std::min<uint64_t>(available, table_bytes(layout->sector_size)));
  std::vector<uint8_t> table(bytes);
  if (bytes < kEntrySize || !source.read(table_at, table.data(), bytes)) {
    return with_reason(reason, ImageCheck::damaged, N_("the partition table lies past the end of the image"));
  }
  const uint64_t track = layout->sectors;
  const uint64_t cylinder = track * layout->heads;
  for (const Entry& e : table_entries(table.data(), bytes)) {
    const uint64_t sector = e.cylinder * cylinder + e.head * track + e.sector;
    const uint64_t offset = layout->data_offset + sector * layout->sector_size;
    // The end cylinder is the partition's last.
    const uint64_t end =
        layout->data_offset + (e.end_cylinder + uint64_t{1}) * cylinder * layout->sector_size;
    const uint64_t size = end > offset ? std::min(end, layout->data_end) - offset : 0;
    const char* damage = nullptr;
    if (e.sector >= layout->sectors || e.head >= layout->heads || e.cylinder >= layout->cylinders ||
        offset >= layout->data_end) {
      damage = N_("a partition starts past the end of the disk");
    } else if (sector < 2) {
      damage = N_("a partition starts on the disk's boot sector or partition table");
    } else if (size == 0) {
      damage = N_("a partition ends before it starts");
    }
    layout->partitions.push_back(DiskPartition{offset, size, e.mid, e.sid, e.name, {}, damage});
  }
  return ImageCheck::ok;
}

bool geometry_sane(uint32_t sector_size, uint32_t sectors, uint32_t heads, uint32_t cylinders) {
  return sector_size_known(sector_size) && sectors >= 1 && sectors <= 255 && heads >= 1 && heads <= 255 &&
         cylinders >= 1 && cylinders <= 65535;
}

// The FAT layouts that MS-DOS formats floppies of each size with, for a
// floppy whose boot sector carries none: sector size, sectors per track,
// heads, cylinders; then media byte, sectors per cluster, reserved
// sectors, FATs, root entries, sectors per FAT. From the published BPBs of
// the PC-98 2HD and 2DD and the 2HC and 1.44 MB formats.
struct FloppyLayout {
  uint32_t sector_size, sectors, heads, cylinders;
  uint8_t media, cluster_sectors, reserved, fats;
  uint16_t root_entries, fat_sectors;
};
constexpr FloppyLayout kFloppies[] = {
    {1024, 8, 2, 77, 0xFE, 1, 1, 2, 192, 2},  // 2HD, 1.25 MB
    {512, 18, 2, 80, 0xF0, 1, 1, 2, 224, 9},  // 1.44 MB
    {512, 15, 2, 80, 0xF9, 1, 1, 2, 224, 7},  // 2HC, 1.2 MB
    {512, 8, 2, 80, 0xFB, 2, 1, 2, 112, 2},   // 2DD, 640 KB
    {512, 9, 2, 80, 0xF9, 2, 1, 2, 112, 3},   // 2DD, 720 KB
};

const FloppyLayout* floppy_layout(uint32_t ss, uint32_t sectors, uint32_t heads, uint32_t cylinders) {
  for (const FloppyLayout& f : kFloppies) {
    if (f.sector_size == ss && f.sectors == sectors && f.heads == heads && f.cylinders == cylinders)
      return &f;
  }
  return nullptr;
}

std::vector<uint8_t> standard_boot(const FloppyLayout& f) {
  std::vector<uint8_t> b(64, 0);
  auto put16 = [&b](size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(11, f.sector_size);
  b[13] = f.cluster_sectors;
  put16(14, f.reserved);
  b[16] = f.fats;
  put16(17, f.root_entries);
  put16(19, f.sectors * f.heads * f.cylinders);
  b[21] = f.media;
  put16(22, f.fat_sectors);
  put16(24, f.sectors);
  put16(26, f.heads);
  return b;
}

// The second sector of a floppy without FAT parameters begins its FAT:
// the media byte, then all ones.
bool fat_begins_at(const ImageSource& source, uint64_t at, uint8_t media) {
  uint8_t fat[3];
  return at <= source.size && source.size - at >= sizeof fat && source.read(at, fat, sizeof fat) &&
         fat[0] == media && fat[1] == 0xFF && fat[2] == 0xFF;
}

constexpr const char* kNoParameters = N_("the boot sector holds no FAT parameters");
constexpr uint32_t kHdiHeader = 4096;

// HDI and FDI share a header of eight little-endian words: reserved, type,
// header size, data size, sector size, sectors, heads, cylinders. Emulators
// write a header of 4096 bytes: one of that size that does not hold is a
// damaged header, any other no header at all.
ImageCheck try_hdi(const ImageSource& source, const uint8_t* head, DiskLayout* layout, const char** reason) {
  const uint32_t header = u32(head + 8), data = u32(head + 12);
  const uint32_t ss = u32(head + 16), sectors = u32(head + 20), heads = u32(head + 24),
                 cylinders = u32(head + 28);
  const bool standard = u32(head) == 0 && header == kHdiHeader && source.size >= kHdiHeader;
  if (u32(head) != 0 || header < 32 || header > (1u << 20) || data == 0 ||
      !geometry_sane(ss, sectors, heads, cylinders)) {
    return standard ? with_reason(reason, ImageCheck::damaged, N_("the HDI header gives no disk geometry"))
                    : ImageCheck::not_image;
  }
  // FDI shares the header: a floppy is told by its type, its geometry or
  // its boot sector, even where the file ends before the data.
  const uint32_t type = u32(head + 4);
  const bool floppy_type = (type == 0x10 || type == 0x30 || type == 0x90) && heads <= 2;
  if (uint64_t{header} + data > source.size) {
    const bool fdi = floppy_type || floppy_layout(ss, sectors, heads, cylinders) || fat_at(source, header);
    return with_reason(reason, ImageCheck::damaged,
                       fdi ? N_("the FDI header gives more sectors than the file holds")
                           : N_("the HDI header gives more sectors than the file holds"));
  }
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
  // A floppy of a standard size whose boot sector has no BPB: read with
  // the layout MS-DOS gives such a floppy.
  if (const FloppyLayout* f = floppy_layout(ss, sectors, heads, cylinders)) {
    layout->format = ImageFormat::fdi;
    as_floppy(layout);
    layout->partitions[0].standard_boot = standard_boot(*f);
    return ImageCheck::ok;
  }
  // An FDI whose type says floppy (0x10 2DD, 0x30 1.44 MB, 0x90 2HD) with
  // neither a BPB nor a layout known for its geometry.
  if (floppy_type) return with_reason(reason, ImageCheck::damaged, kNoParameters);
  layout->format = ImageFormat::hdi;
  return read_partitions(source, layout, reason);
}

ImageCheck try_nhd(const ImageSource& source, const uint8_t* head, DiskLayout* layout, const char** reason) {
  if (std::memcmp(head, kNhdMagic, sizeof kNhdMagic) != 0) return ImageCheck::not_image;
  uint8_t fields[16];
  if (source.size < kNhdHeader || !source.read(0x110, fields, sizeof fields)) {
    return with_reason(reason, ImageCheck::damaged, N_("the NHD header is cut short"));
  }
  const uint32_t header = u32(fields), cylinders = u32(fields + 4);
  const uint32_t heads = u16(fields + 8), sectors = u16(fields + 10), ss = u16(fields + 12);
  if (header < kNhdHeader || !geometry_sane(ss, sectors, heads, cylinders)) {
    return with_reason(reason, ImageCheck::damaged, N_("the NHD header gives no disk geometry"));
  }
  const uint64_t data = uint64_t{cylinders} * heads * sectors * ss;
  if (header > source.size || data > source.size - header) {
    return with_reason(reason, ImageCheck::damaged,
                       N_("the NHD header gives more sectors than the file holds"));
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

// THD has no mark: its 256-byte header gives the cylinders, of 8 heads by
// 33 sectors of 256 bytes. A file of exactly that size is one; a longer
// file (an emulator may leave bytes after the last cylinder) only when its
// partition table reads.
ImageCheck try_thd(const ImageSource& source, const uint8_t* head, DiskLayout* layout, const char** reason) {
  const uint32_t cylinders = u16(head);
  const uint64_t cylinder = uint64_t{kThdHeads} * kThdSectors * kThdSectorSize;
  const uint64_t end = kThdHeader + cylinders * cylinder;
  if (cylinders == 0 || source.size < end) return ImageCheck::not_image;
  layout->format = ImageFormat::thd;
  layout->data_offset = kThdHeader;
  layout->data_end = end;
  layout->sector_size = kThdSectorSize;
  layout->sectors = kThdSectors;
  layout->heads = kThdHeads;
  layout->cylinders = cylinders;
  if (source.size == end) return read_partitions(source, layout, reason);
  const char* why = "";
  if (read_partitions(source, layout, &why) != ImageCheck::ok ||
      std::none_of(layout->partitions.begin(), layout->partitions.end(),
                   [](const DiskPartition& p) { return p.damage == nullptr; })) {
    return ImageCheck::not_image;
  }
  return ImageCheck::ok;
}

// A bare hard disk: the PC-98 partition table in its second sector, for
// some sector size, with a geometry under which every partition lies in
// the file. The geometry is what the entries' last sectors imply (a
// partition ends on a cylinder's last head and sector), or else what puts
// a FAT boot sector where a partition starts: the boot sector's own
// sectors per track and heads where they multiply to the cylinder (MS-DOS
// 3.3D keeps its hidden sectors there, and mtools may write anything), else
// the cylinder alone.
struct Candidate {
  uint32_t sectors, heads;
};

bool fits(const std::vector<Entry>& entries, uint64_t size, uint32_t ss, const Candidate& g) {
  if (g.sectors == 0 || g.sectors > 255 || g.heads == 0 || g.heads > 255) return false;
  const uint64_t cylinder = uint64_t{g.sectors} * g.heads * ss;
  for (const Entry& e : entries) {
    if (e.sector >= g.sectors || e.head >= g.heads || e.end_cylinder < e.cylinder) return false;
    const uint64_t first = (uint64_t{e.cylinder} * g.heads + e.head) * g.sectors + e.sector;
    if (first < 2 || first * ss >= size) return false;
    if ((e.end_cylinder + uint64_t{1}) * cylinder > size) return false;
  }
  return true;
}

// Sectors per track and heads for a cylinder of that many sectors.
Candidate split_cylinder(uint64_t cylinder, const uint8_t* boot) {
  const uint32_t sectors = u16(boot + 24), heads = u16(boot + 26);
  if (uint64_t{sectors} * heads == cylinder) return Candidate{sectors, heads};
  for (uint32_t h : {8u, 16u, 15u, 4u, 2u, 1u, 32u, 64u, 128u, 255u}) {
    if (cylinder % h == 0 && cylinder / h <= 255) return Candidate{static_cast<uint32_t>(cylinder / h), h};
  }
  return Candidate{0, 0};
}

// Table entries as a partitioning program writes them: a system byte, and
// a name of text (blank- or NUL-padded), which a file of other bytes seldom
// has in every entry.
bool entries_plausible(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    if (e.sid == 0) return false;
    for (char c : e.name) {
      if (static_cast<uint8_t>(c) < 0x20 && c != '\0') return false;
    }
  }
  return true;
}

ImageCheck try_raw_disk(const ImageSource& source, DiskLayout* layout, const char** reason) {
  const uint64_t scan = std::min(source.size, kRawScan);
  std::vector<uint8_t> bytes(static_cast<size_t>(scan));
  if (scan < 1024 || !source.read(0, bytes.data(), bytes.size())) return ImageCheck::not_image;
  for (uint32_t ss : {512u, 256u, 1024u, 2048u}) {
    if (uint64_t{ss} * 2 > scan) continue;
    const std::vector<Entry> entries = table_entries(bytes.data() + ss, table_bytes(ss));
    if (entries.empty() || !entries_plausible(entries)) continue;
    std::vector<Candidate> candidates;
    uint32_t last_sector = 0, last_head = 0;
    for (const Entry& e : entries) {
      last_sector = std::max(last_sector, e.end_sector);
      last_head = std::max(last_head, e.end_head);
    }
    if (last_sector > 0 || last_head > 0) candidates.push_back(Candidate{last_sector + 1, last_head + 1});
    for (uint64_t at = 2 * uint64_t{ss}; at + 64 <= scan; at += ss) {
      const uint8_t* boot = bytes.data() + at;
      if (check_boot_sector(boot, 64) != FatCheck::ok) continue;
      for (const Entry& e : entries) {
        if (e.cylinder == 0 || e.head != 0 || e.sector != 0 || (at / ss) % e.cylinder != 0) continue;
        candidates.push_back(split_cylinder(at / ss / e.cylinder, boot));
      }
    }
    for (const Candidate& g : candidates) {
      if (!fits(entries, source.size, ss, g)) continue;
      layout->format = ImageFormat::raw_disk;
      layout->data_offset = 0;
      layout->data_end = source.size;
      layout->sector_size = ss;
      layout->sectors = g.sectors;
      layout->heads = g.heads;
      layout->cylinders = static_cast<uint32_t>(
          std::min<uint64_t>(source.size / (uint64_t{ss} * g.sectors * g.heads), 65535));
      return read_partitions(source, layout, reason);
    }
  }
  return ImageCheck::not_image;
}

// A bare floppy of a standard size whose boot sector has no FAT
// parameters, known by the FAT in its second sector.
ImageCheck try_bare_floppy(const ImageSource& source, const char** reason) {
  for (const FloppyLayout& f : kFloppies) {
    if (source.size != uint64_t{f.sector_size} * f.sectors * f.heads * f.cylinders) continue;
    if (fat_begins_at(source, f.sector_size, f.media))
      return with_reason(reason, ImageCheck::damaged, kNoParameters);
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
  // The tracks stand in the file in any order, each where the table says;
  // the first of them follows the header (or its shorter form of 0x2A0
  // bytes with 160 tracks). The disk fits in the file, or is the first of
  // several.
  uint32_t first_track = UINT32_MAX;
  for (int t = 0; t < kD88Tracks; ++t) {
    const uint32_t at = u32(header + 0x20 + 4 * t);
    if (at != 0 && at >= 0x2A0) first_track = std::min(first_track, at);
  }
  const bool shape = (media == 0x00 || media == 0x10 || media == 0x20 || media == 0x30 || media == 0x40) &&
                     (protect == 0x00 || protect == 0x10) &&
                     (first_track == kD88Header || first_track == 0x2A0) && disk_size >= first_track &&
                     disk_size <= source.size && header[16] == 0;
  if (!shape) {
    // The header of a disk that the file cuts short.
    const bool cut = (first_track == kD88Header || first_track == 0x2A0) && header[16] == 0 &&
                     (protect == 0x00 || protect == 0x10) && disk_size > source.size &&
                     (media == 0x00 || media == 0x10 || media == 0x20 || media == 0x30 || media == 0x40);
    return cut ? with_reason(reason, ImageCheck::damaged,
                             N_("the D88 header gives a disk larger than the file"))
               : ImageCheck::not_image;
  }
  const int tracks = first_track == kD88Header ? kD88Tracks : 160;
  for (int t = 0; t < tracks; ++t) {
    const uint32_t at = u32(header + 0x20 + 4 * t);
    if (at != 0 && (at < first_track || at >= disk_size))
      return with_reason(reason, ImageCheck::damaged, N_("the D88 track table points outside the disk"));
  }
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
      if (size != sector_size)
        return with_reason(reason, ImageCheck::damaged, N_("D88 sectors of different sizes"));
      if (at + 16 + size > disk_size)
        return with_reason(reason, ImageCheck::damaged, N_("a D88 sector runs past the disk"));
      if (sh[2] == 0) return with_reason(reason, ImageCheck::damaged, N_("a D88 sector numbered 0"));
      found.push_back(Found{sh[0], sh[1], sh[2], at + 16});
      per_track = std::max(per_track, count);
      heads = std::max<uint32_t>(heads, sh[1] + 1u);
      cylinders = std::max<uint32_t>(cylinders, sh[0] + 1u);
      at += 16 + size;
    }
  }
  if (found.empty()) return with_reason(reason, ImageCheck::damaged, N_("a D88 image without sectors"));
  if (heads > 2)
    return with_reason(reason, ImageCheck::damaged, N_("a D88 sector on a head past the second"));
  // Every sector of every track once, in the order of the disk.
  const uint64_t total = uint64_t{cylinders} * heads * per_track;
  std::vector<uint64_t> map(static_cast<size_t>(total), 0);
  for (const Found& f : found) {
    if (f.record > per_track)
      return with_reason(reason, ImageCheck::damaged, N_("a D88 sector numbered past its track"));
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
  layout->partitions = {DiskPartition{0, layout->data_end, 0, 0, {}, {}, nullptr}};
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
  ImageCheck raw = try_raw_disk(source, layout, reason);
  if (raw == ImageCheck::not_image) {
    *layout = DiskLayout{};
    raw = try_bare_floppy(source, reason);
  }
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
