#include "image/fat_volume.h"

#include <cstring>

#include "dos/dos_error.h"
#include "image/image_path.h"
#include "image/little_endian.h"

namespace {

bool power_of_two(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The BPB fields, offsets from the start of the boot sector.
struct Bpb {
  uint32_t sector_size, sectors_per_cluster, reserved, fat_count, root_entries, total, fat_sectors;
  uint8_t media;
};

Bpb bpb_of(const uint8_t* s) {
  Bpb b;
  b.sector_size = u16(s + 11);
  b.sectors_per_cluster = s[13];
  b.reserved = u16(s + 14);
  b.fat_count = s[16];
  b.root_entries = u16(s + 17);
  b.total = u16(s + 19) != 0 ? u16(s + 19) : u32(s + 32);
  b.media = s[21];
  b.fat_sectors = u16(s + 22);
  return b;
}

constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMaxFat16Clusters = 65524;

uint32_t fat_entry(const FatVolume& v, uint32_t cluster) { return ::fat_entry(v, v.fat, cluster); }

bool end_of_chain(const FatVolume& v, uint32_t value) {
  return value >= (v.fat_bits == 16 ? 0xFFF8u : 0xFF8u);
}

bool data_cluster(const FatVolume& v, uint32_t cluster) { return cluster >= 2 && cluster < v.clusters + 2; }

uint64_t cluster_at(const FatVolume& v, uint32_t cluster) {
  return v.data_at + static_cast<uint64_t>(cluster - 2) * v.cluster_size;
}

// The clusters of a chain from first, in order, at most limit of them
// before its end mark; a loop, a free or bad cluster, or one outside the
// volume is damage.
FatCheck follow_chain(const FatVolume& v, uint32_t first, uint64_t limit, std::vector<uint32_t>* chain,
                      const char** reason) {
  chain->clear();
  std::vector<bool> seen(v.clusters + 2, false);
  uint32_t c = first;
  for (;;) {
    if (!data_cluster(v, c))
      return with_reason(reason, FatCheck::damaged, N_("a cluster chain leaves the volume"));
    if (seen[c]) return with_reason(reason, FatCheck::damaged, N_("a cluster chain loops"));
    if (chain->size() >= limit)
      return with_reason(reason, FatCheck::damaged, N_("a cluster chain is longer than its file"));
    seen[c] = true;
    chain->push_back(c);
    const uint32_t next = fat_entry(v, c);
    if (end_of_chain(v, next)) return FatCheck::ok;
    if (next < 2)
      return with_reason(reason, FatCheck::damaged, N_("a cluster chain runs into a free cluster"));
    if (next == (v.fat_bits == 16 ? 0xFFF7u : 0xFF7u))
      return with_reason(reason, FatCheck::damaged, N_("a cluster chain runs into a bad cluster"));
    if (next >= (v.fat_bits == 16 ? 0xFFF0u : 0xFF0u))
      return with_reason(reason, FatCheck::damaged, N_("a cluster chain runs into a reserved cluster"));
    c = next;
  }
}

// Appends the entries of one stretch of directory; false at its end mark.
bool take_entries(const std::vector<uint8_t>& bytes, uint64_t at, std::vector<FatEntry>* entries) {
  for (size_t i = 0; i + 32 <= bytes.size(); i += 32) {
    const uint8_t* raw = bytes.data() + i;
    if (raw[0] == 0x00) return false;
    if (raw[0] == 0xE5 || (raw[11] & 0x3F) == FAT_LONG_NAME) continue;
    entries->push_back(fat_entry_at(raw, at + i));
  }
  return true;
}

// The first entry of directory dir named name, as MS-DOS takes it where a
// damaged directory holds two; volume labels are no files.
FatCheck find_entry(const ImageSource& source, const FatVolume& v, uint16_t dir, const std::string& name,
                    std::vector<FatEntry>* entries, FatEntry* match, const char** reason) {
  uint8_t wanted[11];
  if (!short_name_bytes(name, wanted)) return FatCheck::not_found;
  const FatCheck read = read_directory(source, v, dir, entries, reason);
  if (read != FatCheck::ok) return read;
  for (const FatEntry& e : *entries) {
    if ((e.attributes & FAT_VOLUME_LABEL) == 0 && std::memcmp(e.name, wanted, 11) == 0) {
      *match = e;
      return FatCheck::ok;
    }
  }
  return FatCheck::not_found;
}

}  // namespace

FatEntry fat_entry_at(const uint8_t* raw, uint64_t at) {
  FatEntry e;
  std::memcpy(e.name, raw, 11);
  e.attributes = raw[11];
  e.first_cluster = u16(raw + 26);
  e.size = u32(raw + 28);
  e.entry_at = at;
  return e;
}

uint32_t fat_entry(const FatVolume& v, const std::vector<uint8_t>& fat, uint32_t n) {
  if (v.fat_bits == 16) return u16(fat.data() + 2 * n);
  const uint32_t pair = u16(fat.data() + n + n / 2);
  return (n & 1) ? pair >> 4 : pair & 0x0FFF;
}

void set_fat_entry(const FatVolume& v, std::vector<uint8_t>& fat, uint32_t n, uint32_t value) {
  if (v.fat_bits == 16) {
    fat[2 * n] = static_cast<uint8_t>(value & 0xFF);
    fat[2 * n + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    return;
  }
  // Twelve bits that may straddle two bytes, and two sectors.
  const size_t at = n + n / 2;
  uint32_t pair = u16(fat.data() + at);
  pair = (n & 1) ? (pair & 0x000F) | ((value & 0x0FFF) << 4) : (pair & 0xF000) | (value & 0x0FFF);
  fat[at] = static_cast<uint8_t>(pair & 0xFF);
  fat[at + 1] = static_cast<uint8_t>(pair >> 8);
}

uint32_t end_of_chain_mark(const FatVolume& v) { return v.fat_bits == 16 ? 0xFFFF : 0x0FFF; }

uint64_t cluster_offset(const FatVolume& v, uint32_t cluster) { return cluster_at(v, cluster); }

FatCheck cluster_chain(const FatVolume& v, uint32_t first, uint64_t limit, std::vector<uint32_t>* chain,
                       const char** reason) {
  return follow_chain(v, first, limit, chain, reason);
}

FatCheck check_boot_sector(const uint8_t* s, size_t count) {
  if (count < 64) return FatCheck::not_fat;
  const Bpb b = bpb_of(s);
  const bool shape =
      (b.sector_size == 256 || b.sector_size == 512 || b.sector_size == 1024 || b.sector_size == 2048) &&
      power_of_two(b.sectors_per_cluster) && b.reserved >= 1 && b.fat_count >= 1 && b.fat_count <= 4 &&
      b.media >= 0xF0 && b.total != 0;
  if (!shape) return FatCheck::not_fat;
  if (b.fat_sectors == 0)
    return b.root_entries == 0 && u32(s + 36) != 0 ? FatCheck::fat32 : FatCheck::not_fat;
  return b.root_entries != 0 ? FatCheck::ok : FatCheck::not_fat;
}

FatCheck open_fat_volume(const ImageSource& source, uint64_t offset, uint64_t limit, FatVolume* v,
                         const char** reason, const uint8_t* given) {
  uint8_t boot[64];
  if (given) {
    std::memcpy(boot, given, sizeof boot);
  } else if (offset > source.size || source.size - offset < sizeof boot ||
             !source.read(offset, boot, sizeof boot)) {
    return with_reason(reason, FatCheck::damaged,
                       N_("a volume's boot sector lies past the end of the image"));
  }
  const FatCheck shape = check_boot_sector(boot, sizeof boot);
  if (shape == FatCheck::fat32) {
    *reason = N_("a FAT32 volume, which kanatune does not read");
    return shape;
  }
  if (shape != FatCheck::ok) {
    *reason = N_("the boot sector is not that of a FAT12 or FAT16 volume");
    return shape;
  }
  const Bpb b = bpb_of(boot);
  *v = FatVolume{};
  v->offset = offset;
  v->sector_size = b.sector_size;
  v->cluster_size = b.sector_size * b.sectors_per_cluster;
  v->size = static_cast<uint64_t>(b.total) * b.sector_size;
  if (v->size > limit - offset)
    return with_reason(reason, FatCheck::damaged, N_("a volume reaches past the end of its disk"));
  const uint64_t root_sectors =
      (static_cast<uint64_t>(b.root_entries) * 32 + b.sector_size - 1) / b.sector_size;
  const uint64_t meta = b.reserved + static_cast<uint64_t>(b.fat_count) * b.fat_sectors + root_sectors;
  if (meta >= b.total)
    return with_reason(reason, FatCheck::damaged, N_("a volume's BPB leaves no room for data"));
  const uint64_t clusters = (b.total - meta) / b.sectors_per_cluster;
  if (clusters == 0)
    return with_reason(reason, FatCheck::damaged, N_("a volume's BPB leaves no room for data"));
  if (clusters > kMaxFat16Clusters)
    return with_reason(reason, FatCheck::damaged, N_("a volume has more clusters than FAT16 can hold"));
  v->clusters = static_cast<uint32_t>(clusters);
  v->fat_bits = clusters <= kMaxFat12Clusters ? 12 : 16;
  v->fat_count = b.fat_count;
  v->fat_bytes = b.fat_sectors * b.sector_size;
  const uint64_t needed = v->fat_bits == 16 ? (clusters + 2) * 2 : ((clusters + 2) * 3 + 1) / 2;
  if (needed > v->fat_bytes)
    return with_reason(reason, FatCheck::damaged, N_("a volume's FAT is too small for its clusters"));
  v->fat_at = offset + static_cast<uint64_t>(b.reserved) * b.sector_size;
  v->root_at = v->fat_at + static_cast<uint64_t>(b.fat_count) * v->fat_bytes;
  v->root_entries = b.root_entries;
  v->reserved_sectors = b.reserved;
  v->data_at = offset + meta * b.sector_size;
  v->fat.resize(v->fat_bytes);
  if (!source.read(v->fat_at, v->fat.data(), v->fat.size()))
    return with_reason(reason, FatCheck::damaged, N_("a volume's FAT cannot be read"));
  return FatCheck::ok;
}

FatCheck read_directory(const ImageSource& source, const FatVolume& v, uint16_t first_cluster,
                        std::vector<FatEntry>* entries, const char** reason) {
  entries->clear();
  if (first_cluster == 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(v.root_entries) * 32);
    if (!source.read(v.root_at, bytes.data(), bytes.size())) {
      return with_reason(reason, FatCheck::damaged, N_("the root directory cannot be read"));
    }
    take_entries(bytes, v.root_at, entries);
    return FatCheck::ok;
  }
  std::vector<uint32_t> chain;
  const FatCheck followed = follow_chain(v, first_cluster, v.clusters, &chain, reason);
  if (followed != FatCheck::ok) return followed;
  std::vector<uint8_t> bytes(v.cluster_size);
  for (uint32_t c : chain) {
    const uint64_t at = cluster_at(v, c);
    if (!source.read(at, bytes.data(), bytes.size()))
      return with_reason(reason, FatCheck::damaged, N_("a directory cannot be read"));
    if (!take_entries(bytes, at, entries)) break;
  }
  return FatCheck::ok;
}

FatCheck check_cluster_owners(const ImageSource& source, const FatVolume& v, const char** reason) {
  std::vector<bool> owned(static_cast<size_t>(v.clusters) + 2, false);
  std::vector<uint16_t> directories{0};  // the root first
  std::vector<FatEntry> entries;
  std::vector<uint32_t> chain;
  while (!directories.empty()) {
    const uint16_t dir = directories.back();
    directories.pop_back();
    const FatCheck read = read_directory(source, v, dir, &entries, reason);
    if (read != FatCheck::ok) return read;
    for (const FatEntry& e : entries) {
      // "." and ".." name this directory and the one above.
      if ((e.attributes & FAT_VOLUME_LABEL) || e.name[0] == '.' || e.first_cluster == 0) continue;
      const FatCheck followed = follow_chain(v, e.first_cluster, v.clusters, &chain, reason);
      if (followed != FatCheck::ok) return followed;
      for (uint32_t c : chain) {
        if (owned[c])
          return with_reason(reason, FatCheck::damaged, N_("a cluster belongs to two files (cross-linked)"));
        owned[c] = true;
      }
      if (e.attributes & FAT_DIRECTORY) directories.push_back(e.first_cluster);
    }
  }
  return FatCheck::ok;
}

namespace {

// What MS-DOS and fsck.fat both take in a BPB: fsck.fat one or two FATs
// and a root directory of whole sectors, MS-DOS clusters of at most 32 KB.
FatCheck check_bpb(const FatVolume& v, const char** reason) {
  if (v.fat_count != 1 && v.fat_count != 2)
    return with_reason(reason, FatCheck::damaged, N_("the volume has more than two FATs"));
  if ((uint64_t{v.root_entries} * 32) % v.sector_size != 0)
    return with_reason(reason, FatCheck::damaged,
                       N_("the volume's root directory does not fill whole sectors"));
  if (v.cluster_size > 32768)
    return with_reason(reason, FatCheck::damaged, N_("the volume's clusters are larger than MS-DOS takes"));
  return FatCheck::ok;
}

}  // namespace

FatCheck check_volume_whole(const ImageSource& source, const FatVolume& v, const char** reason) {
  const FatCheck bpb = check_bpb(v, reason);
  if (bpb != FatCheck::ok) return bpb;
  const FatCheck owners = check_cluster_owners(source, v, reason);
  if (owners != FatCheck::ok) return owners;
  // Every file's chain against its size, directory by directory.
  std::vector<uint16_t> directories{0};
  std::vector<bool> visited(static_cast<size_t>(v.clusters) + 2, false);
  std::vector<FatEntry> entries;
  std::vector<FileExtent> extents;
  while (!directories.empty()) {
    const uint16_t dir = directories.back();
    directories.pop_back();
    const FatCheck read = read_directory(source, v, dir, &entries, reason);
    if (read != FatCheck::ok) return read;
    for (const FatEntry& e : entries) {
      if ((e.attributes & FAT_VOLUME_LABEL) || e.name[0] == '.') continue;
      if (e.attributes & FAT_DIRECTORY) {
        if (!data_cluster(v, e.first_cluster))
          return with_reason(reason, FatCheck::damaged, N_("a directory entry points outside the volume"));
        if (visited[e.first_cluster])
          return with_reason(reason, FatCheck::damaged, N_("the directories loop"));
        visited[e.first_cluster] = true;
        directories.push_back(e.first_cluster);
        continue;
      }
      if (e.size == 0 && e.first_cluster != 0)
        return with_reason(reason, FatCheck::damaged, N_("an empty file holds clusters"));
      const FatCheck chain = file_extents(v, e, &extents, reason);
      if (chain != FatCheck::ok) return chain;
    }
  }
  std::vector<uint8_t> copy(v.fat_bytes);
  for (uint32_t n = 1; n < v.fat_count; ++n) {
    if (!source.read(v.fat_at + uint64_t{n} * v.fat_bytes, copy.data(), copy.size()))
      return with_reason(reason, FatCheck::damaged, N_("a volume's FAT cannot be read"));
    if (copy != v.fat)
      return with_reason(reason, FatCheck::damaged, N_("the copies of the volume's FAT differ"));
  }
  return FatCheck::ok;
}

FatCheck find_directory(const ImageSource& source, const FatVolume& v, const std::vector<std::string>& names,
                        size_t count, uint16_t* first_cluster, const char** reason) {
  uint16_t dir = 0;
  std::vector<FatEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    FatEntry match;
    const FatCheck found = find_entry(source, v, dir, names[i], &entries, &match, reason);
    if (found != FatCheck::ok) return found;
    if ((match.attributes & FAT_DIRECTORY) == 0) return FatCheck::not_found;
    // ".." of a directory in the root points at cluster 0, the root.
    dir = match.first_cluster;
  }
  *first_cluster = dir;
  return FatCheck::ok;
}

FatCheck find_file(const ImageSource& source, const FatVolume& v, const std::vector<std::string>& names,
                   FatEntry* found, const char** reason) {
  if (names.empty()) return FatCheck::not_found;
  uint16_t dir = 0;
  FatCheck check = find_directory(source, v, names, names.size() - 1, &dir, reason);
  if (check != FatCheck::ok) return check;
  std::vector<FatEntry> entries;
  FatEntry match;
  check = find_entry(source, v, dir, names.back(), &entries, &match, reason);
  if (check != FatCheck::ok) return check;
  if (match.attributes & FAT_DIRECTORY) return FatCheck::not_found;
  *found = match;
  return FatCheck::ok;
}

FatCheck find_file(const ImageSource& source, const FatVolume& v, FatLookup* lookup,
                   const std::vector<std::string>& names, FatEntry* found, const char** reason) {
  if (names.empty()) return FatCheck::not_found;
  uint16_t dir = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    uint8_t wanted[11];
    if (!short_name_bytes(names[i], wanted)) return FatCheck::not_found;
    auto known = lookup->directories.find(dir);
    if (known == lookup->directories.end()) {
      std::vector<FatEntry> entries;
      const FatCheck read = read_directory(source, v, dir, &entries, reason);
      if (read != FatCheck::ok) return read;
      std::unordered_map<std::string, FatEntry> by_name;
      for (const FatEntry& e : entries) {
        // The first of two with one name, as MS-DOS takes it.
        if ((e.attributes & FAT_VOLUME_LABEL) == 0) by_name.emplace(std::string(e.name, e.name + 11), e);
      }
      known = lookup->directories.emplace(dir, std::move(by_name)).first;
    }
    const auto match = known->second.find(std::string(wanted, wanted + 11));
    if (match == known->second.end()) return FatCheck::not_found;
    const bool last = i + 1 == names.size();
    if (((match->second.attributes & FAT_DIRECTORY) != 0) == last) return FatCheck::not_found;
    if (last) {
      *found = match->second;
      return FatCheck::ok;
    }
    dir = match->second.first_cluster;
  }
  return FatCheck::not_found;
}

FatCheck file_extents(const FatVolume& v, const FatEntry& entry, std::vector<FileExtent>* extents,
                      const char** reason) {
  extents->clear();
  if (entry.size == 0) return FatCheck::ok;
  const uint64_t needed = (static_cast<uint64_t>(entry.size) + v.cluster_size - 1) / v.cluster_size;
  if (needed > v.clusters)
    return with_reason(reason, FatCheck::damaged, N_("a file is larger than its volume"));
  std::vector<uint32_t> chain;
  const FatCheck followed = follow_chain(v, entry.first_cluster, needed, &chain, reason);
  if (followed != FatCheck::ok) return followed;
  if (chain.size() != needed)
    return with_reason(reason, FatCheck::damaged, N_("a cluster chain is shorter than its file"));
  uint64_t left = entry.size;
  for (uint32_t c : chain) {
    const uint64_t length = left < v.cluster_size ? left : v.cluster_size;
    const uint64_t at = cluster_at(v, c);
    if (!extents->empty() && extents->back().at + extents->back().length == at) {
      extents->back().length += length;
    } else {
      extents->push_back(FileExtent{at, length});
    }
    left -= length;
  }
  return FatCheck::ok;
}

std::string volume_label(const std::vector<FatEntry>& root) {
  for (const FatEntry& e : root) {
    if ((e.attributes & 0x1F) != FAT_VOLUME_LABEL) continue;
    std::string label(reinterpret_cast<const char*>(e.name), 11);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
  }
  return {};
}
