#include "image/fat_write.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dos/dos_error.h"
#include "image/image_path.h"

namespace {

FatWrite from_check(FatCheck check) {
  return check == FatCheck::not_found ? FatWrite::not_found : FatWrite::damaged;
}

// Every 32-byte slot of a directory, where it lies in the image, and the
// directory's clusters (none for the root).
struct Directory {
  std::vector<uint64_t> slots;
  std::vector<std::string> bytes;  // each slot's 32 bytes
  std::vector<uint32_t> clusters;
};

FatCheck read_slots(const ImageSource& source, const FatVolume& v, uint16_t first, Directory* dir,
                    const char** reason) {
  std::vector<std::pair<uint64_t, uint64_t>> areas;  // image offset, bytes
  if (first == 0) {
    areas.emplace_back(v.root_at, uint64_t{v.root_entries} * 32);
  } else {
    const FatCheck chain = cluster_chain(v, first, v.clusters, &dir->clusters, reason);
    if (chain != FatCheck::ok) return chain;
    for (uint32_t c : dir->clusters) areas.emplace_back(cluster_offset(v, c), v.cluster_size);
  }
  for (const auto& [at, length] : areas) {
    std::string bytes(static_cast<size_t>(length), '\0');
    if (!source.read(at, bytes.data(), bytes.size())) {
      *reason = N_("a directory cannot be read");
      return FatCheck::damaged;
    }
    for (size_t i = 0; i + 32 <= bytes.size(); i += 32) {
      dir->slots.push_back(at + i);
      dir->bytes.push_back(bytes.substr(i, 32));
    }
  }
  return FatCheck::ok;
}

void put16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

uint16_t dos_time(const std::tm& t) {
  return static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

// MS-DOS dates run from 1980 to 2107.
uint16_t dos_date(const std::tm& t) {
  int year = t.tm_year + 1900 - 1980;
  if (year < 0) year = 0;
  if (year > 127) year = 127;
  return static_cast<uint16_t>((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

bool free_before(const FatVolume& v, uint32_t c) { return fat_entry(v, v.fat, c) == 0; }

// The lowest free clusters that are not taken already, of those the
// image holds where it holds enough (else the write that needs the others
// fails, saying which sector the image lacks); those free before the
// write first, since what they held needs no keeping, then those the old
// file gives back.
bool take_free(const FatVolume& v, const std::vector<uint8_t>& fat, uint64_t count,
               std::vector<uint32_t>* out) {
  for (bool skip : {true, false}) {
    out->clear();
    for (bool before : {true, false}) {
      for (uint32_t c = 2; c < v.clusters + 2 && out->size() < count; ++c) {
        if (skip && c < v.not_held.size() && v.not_held[c]) continue;
        if (fat_entry(v, fat, c) == 0 && free_before(v, c) == before) out->push_back(c);
      }
    }
    if (out->size() == count) {
      std::sort(out->begin(), out->end());
      return true;
    }
  }
  return false;
}

void link(const FatVolume& v, std::vector<uint8_t>& fat, const std::vector<uint32_t>& chain) {
  for (size_t i = 0; i < chain.size(); ++i) {
    set_fat_entry(v, fat, chain[i], i + 1 < chain.size() ? chain[i + 1] : end_of_chain_mark(v));
  }
}

}  // namespace

FatWrite plan_file_write(const ImageSource& source, const FatVolume& v, const std::vector<std::string>& names,
                         std::string_view bytes, const std::tm& when, std::vector<ImageRange>* ranges,
                         const char** reason) {
  ranges->clear();
  if (names.empty()) return FatWrite::not_found;
  uint8_t name[11];
  if (!short_name_bytes(names.back(), name) || names.back() == "." || names.back() == "..") {
    return with_reason(reason, FatWrite::bad_name, N_("not an 8.3 name"));
  }
  // Clusters given back or taken must be no other file's.
  const FatCheck owners = check_cluster_owners(source, v, reason);
  if (owners != FatCheck::ok) return from_check(owners);
  // The directory that holds it.
  uint16_t parent = 0;
  const FatCheck walked = find_directory(source, v, names, names.size() - 1, &parent, reason);
  if (walked != FatCheck::ok) return from_check(walked);
  Directory dir;
  const FatCheck slots = read_slots(source, v, parent, &dir, reason);
  if (slots != FatCheck::ok) return from_check(slots);

  std::vector<uint8_t> fat = v.fat;
  long existing = -1, free_slot = -1;
  for (size_t i = 0; i < dir.bytes.size(); ++i) {
    const auto first = static_cast<uint8_t>(dir.bytes[i][0]);
    const auto attributes = static_cast<uint8_t>(dir.bytes[i][11]);
    if (first == 0x00 || first == 0xE5) {
      if (free_slot < 0) free_slot = static_cast<long>(i);
      if (first == 0x00) break;
      continue;
    }
    if ((attributes & 0x3F) == FAT_LONG_NAME || (attributes & FAT_VOLUME_LABEL)) continue;
    if (std::memcmp(dir.bytes[i].data(), name, 11) == 0) {
      existing = static_cast<long>(i);
      break;
    }
  }

  std::string entry(32, '\0');
  if (existing >= 0) {
    entry = dir.bytes[existing];
    const auto attributes = static_cast<uint8_t>(entry[11]);
    if (attributes & FAT_DIRECTORY) return FatWrite::not_found;
    if (attributes & FAT_READ_ONLY)
      return with_reason(reason, FatWrite::read_only, N_("the file has the read-only attribute"));
    const FatEntry old = fat_entry_at(reinterpret_cast<const uint8_t*>(entry.data()), dir.slots[existing]);
    if (old.size > 0) {
      std::vector<uint32_t> chain;
      const uint64_t needed = (uint64_t{old.size} + v.cluster_size - 1) / v.cluster_size;
      const FatCheck followed = cluster_chain(v, old.first_cluster, needed, &chain, reason);
      if (followed != FatCheck::ok) return from_check(followed);
      if (chain.size() != needed)
        return with_reason(reason, FatWrite::damaged, N_("a cluster chain is shorter than its file"));
      for (uint32_t c : chain) set_fat_entry(v, fat, c, 0);
    }
  } else {
    std::memcpy(entry.data(), name, 11);
    entry[11] = 0x20;  // archive
    put16(entry, 14, dos_time(when));
    put16(entry, 16, dos_date(when));
  }

  // A full subdirectory grows by a cluster; the root cannot.
  std::vector<uint32_t> dir_cluster;
  uint64_t slot_at;
  if (existing >= 0) {
    slot_at = dir.slots[existing];
  } else if (free_slot >= 0) {
    slot_at = dir.slots[free_slot];
  } else {
    if (parent == 0) return with_reason(reason, FatWrite::no_room, N_("the root directory is full"));
    if (!take_free(v, fat, 1, &dir_cluster)) return with_reason(reason, FatWrite::no_room, N_("the volume is full"));
    set_fat_entry(v, fat, dir.clusters.back(), dir_cluster[0]);
    set_fat_entry(v, fat, dir_cluster[0], end_of_chain_mark(v));
    slot_at = cluster_offset(v, dir_cluster[0]);
  }

  const uint64_t needed = (bytes.size() + v.cluster_size - 1) / v.cluster_size;
  std::vector<uint32_t> chain;
  if (!take_free(v, fat, needed, &chain))
    return with_reason(reason, FatWrite::no_room, N_("the volume has too little free space"));
  link(v, fat, chain);
  // Clusters in a row that were free alike go as one range, viewed in the
  // caller's bytes, and the last one's end as a range of zeros.
  for (size_t i = 0; i < chain.size();) {
    size_t run = 1;
    while (i + run < chain.size() && chain[i + run] == chain[i] + run &&
           free_before(v, chain[i + run]) == free_before(v, chain[i])) {
      ++run;
    }
    const size_t from = i * size_t{v.cluster_size}, length = run * size_t{v.cluster_size};
    const std::string_view held = bytes.substr(from, length);
    const uint64_t at = cluster_offset(v, chain[i]);
    const Undo undo = free_before(v, chain[i]) ? Undo::nothing : Undo::old;
    ranges->push_back(ImageRange{at, {}, undo, held, true});
    if (held.size() < length) ranges->push_back(ImageRange{at + held.size(), std::string(length - held.size(), '\0'), undo});
    i += run;
  }

  put16(entry, 18, dos_date(when));  // last access
  put16(entry, 22, dos_time(when));
  put16(entry, 24, dos_date(when));
  put16(entry, 26, chain.empty() ? 0 : chain[0]);
  put16(entry, 28, static_cast<uint32_t>(bytes.size() & 0xFFFF));
  put16(entry, 30, static_cast<uint32_t>(bytes.size() >> 16));
  if (!dir_cluster.empty()) {
    // The new cluster of the directory: the entry, then its end mark.
    entry.resize(v.cluster_size, '\0');
  }
  // A new cluster of the directory was free before; an entry in place keeps old and new.
  ranges->push_back(ImageRange{slot_at, entry, dir_cluster.empty() ? Undo::old_and_new : Undo::nothing});

  // Every copy of the FAT, from the first byte that changed to the last.
  size_t lo = fat.size(), hi = 0;
  for (size_t i = 0; i < fat.size(); ++i) {
    if (fat[i] != v.fat[i]) {
      if (lo == fat.size()) lo = i;
      hi = i + 1;
    }
  }
  if (lo < hi) {
    const std::string changed(reinterpret_cast<const char*>(fat.data()) + lo, hi - lo);
    for (uint32_t copy = 0; copy < v.fat_count; ++copy) {
      ranges->push_back(ImageRange{v.fat_at + uint64_t{copy} * v.fat_bytes + lo, changed});
    }
  }
  return FatWrite::ok;
}
