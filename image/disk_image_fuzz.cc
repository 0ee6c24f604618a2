// Disk images of any bytes, read as the file services read them: the
// format, the partition table, each FAT volume, every directory and every
// file's chain. Whatever the bytes, nothing is read outside the image, and
// what is accepted holds together: partitions start inside the disk,
// volumes end inside the image, a file's extents lie in its volume's data
// area and add up to its size, and a file written into a volume (a new one,
// or in place of one the root holds) writes nothing outside that volume.
#include <cstring>
#include <string>
#include <vector>

#include "image/disk_image.h"
#include "image/fat_volume.h"
#include "image/fat_write.h"
#include "image/image_path.h"
#include "testing/disk_containers.h"
#include "testing/fuzz_support.h"

namespace {

void put16(std::string& s, size_t at, uint16_t v) {
  s.at(at) = static_cast<char>(v & 0xFF);
  s.at(at + 1) = static_cast<char>(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
  put16(s, at, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}

void put_entry(std::string& s, size_t at, const char* name11, uint8_t attributes, uint16_t cluster,
               uint32_t size) {
  s.replace(at, 11, name11, 11);
  s.at(at + 11) = static_cast<char>(attributes);
  put16(s, at + 26, cluster);
  put32(s, at + 28, size);
}

// A FAT12 volume of 40 sectors of 512 bytes: a two-cluster file in the
// root and a directory with an empty file.
std::string tiny_volume() {
  std::string v(40 * 512, '\0');
  v.replace(0, 11, "\xEB\x3C\x90KANATUNE", 11);
  put16(v, 11, 512);  // bytes per sector
  v.at(13) = 1;       // sectors per cluster
  put16(v, 14, 1);    // reserved sectors
  v.at(16) = 2;       // FATs
  put16(v, 17, 16);   // root entries
  put16(v, 19, 40);   // sectors
  v.at(21) = static_cast<char>(0xF0);
  put16(v, 22, 1);  // sectors per FAT
  put16(v, 24, 8);
  put16(v, 26, 2);
  for (size_t fat : {512u, 1024u}) {
    // Clusters 2 -> 3 -> end (the file), 4 -> end (the directory).
    v.replace(fat, 6, "\xF0\xFF\xFF\x03\xF0\xFF", 6);
    v.at(fat + 6) = static_cast<char>(0xFF);
    v.at(fat + 7) = 0x0F;
  }
  put_entry(v, 1536, "NECAIK1 DRV", 0x20, 2, 700);
  put_entry(v, 1536 + 32, "DOS        ", 0x10, 4, 0);
  const size_t dir = 2048 + 2 * 512;  // cluster 4
  put_entry(v, dir, ".          ", 0x10, 4, 0);
  put_entry(v, dir + 32, "..         ", 0x10, 0, 0);
  put_entry(v, dir + 64, "A       DAT", 0x20, 0, 0);
  return v;
}

// The volume on cylinder 1 of an HDI of 4 cylinders, 2 heads, 8 sectors.
std::string tiny_hdi() {
  std::string h(4096 + 4 * 2 * 8 * 512, '\0');
  put32(h, 8, 4096);
  put32(h, 12, 4 * 2 * 8 * 512);
  put32(h, 16, 512);
  put32(h, 20, 8);
  put32(h, 24, 2);
  put32(h, 28, 4);
  const size_t e = 4096 + 512;
  h.at(e) = static_cast<char>(0xA0);
  h.at(e + 1) = static_cast<char>(0xA1);
  put16(h, e + 10, 1);
  put16(h, e + 14, 3);
  h.replace(e + 16, 16, "MS-DOS 5.00     ");
  const std::string v = tiny_volume();
  h.replace(4096 + 2 * 8 * 512, v.size(), v);
  return h;
}

// The volume as a D88 image of 5 tracks of 8 sectors, each track's
// sectors in reverse.
std::string tiny_d88() {
  const std::string v = tiny_volume();
  std::string d(0x2B0, '\0');
  d.replace(0, 4, "TINY");
  d[0x1B] = 0x20;
  for (int c = 0; c < 5; ++c) {
    put32(d, 0x20 + 4 * c, static_cast<uint32_t>(d.size()));
    for (int r = 8; r >= 1; --r) {
      std::string header(16, '\0');
      header[0] = static_cast<char>(c);
      header[2] = static_cast<char>(r);
      header[3] = 2;  // 512 bytes
      put16(header, 4, 8);
      put16(header, 14, 512);
      d += header + v.substr((c * 8 + r - 1) * 512, 512);
    }
  }
  put32(d, 0x1C, static_cast<uint32_t>(d.size()));
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string nhd = std::string("T98HDDIMAGE.R0\0", 15) + std::string(497, '\0');
  put32(nhd, 0x110, 512);
  put32(nhd, 0x114, 4);
  put16(nhd, 0x118, 2);
  put16(nhd, 0x11A, 8);
  put16(nhd, 0x11C, 512);
  nhd += tiny_hdi().substr(4096);
  // The other containers around the volume: 5 tracks of 8 sectors on one head.
  const Geometry tracks{512, 8, 1, 5};
  WrapOptions retried;
  retried.order = {8, 7, 6, 5, 4, 3, 2, 1};
  retried.retries = 1;
  WrapOptions filled;
  filled.uniform_as_fill = true;
  filled.vhd_block = 4096;
  const std::string v = tiny_volume();
  write_seeds_when_asked({tiny_volume(), tiny_hdi(), nhd, tiny_d88(), wrap_disk(Container::nfd_r0, v, tracks),
                          wrap_disk(Container::nfd_r1, v, tracks, retried),
                          wrap_disk(Container::v98_fdd, v, tracks, filled),
                          wrap_disk(Container::vhd_dynamic, v, tracks, filled)});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Reads of the volumes go through the disk's view of the file.
  ImageSource source;
  source.size = size;
  source.read = [data, size](uint64_t at, void* buffer, size_t count) {
    if (at > size || count > size - at) return false;
    std::memcpy(buffer, data + at, count);
    return true;
  };
  DiskLayout layout;
  const char* reason = "";
  if (read_disk_layout(source, &layout, &reason) != ImageCheck::ok) return 0;
  FUZZ_CHECK(layout.data_offset <= layout.data_end &&
             (layout.data_end <= size || !layout.sector_map.empty()));
  const uint64_t unit = layout.map_unit ? layout.map_unit : layout.sector_size;
  for (uint64_t at : layout.sector_map) FUZZ_CHECK(unit_absent(at) || at + unit <= size);
  for (const UnitCopy& c : layout.copies) FUZZ_CHECK(c.unit < layout.sector_map.size() && c.at + unit <= size);
  const ImageSource file = source;
  source = disk_view(file, layout);
  for (const DiskPartition& p : layout.partitions) {
    // A table entry that does not fit the disk is kept, never read.
    if (p.damage) continue;
    FUZZ_CHECK(p.offset >= layout.data_offset && p.offset < layout.data_end);
    FatVolume v;
    const uint8_t* boot = p.standard_boot.empty() ? nullptr : p.standard_boot.data();
    if (open_fat_volume(source, p.offset, layout.data_end, &v, &reason, boot) != FatCheck::ok) continue;
    FUZZ_CHECK(v.offset + v.size <= layout.data_end);
    FUZZ_CHECK(v.data_at + uint64_t{v.clusters} * v.cluster_size <= v.offset + v.size);
    // The root and the directories it names, one level down.
    std::vector<FatEntry> root, sub;
    if (read_directory(source, v, 0, &root, &reason) != FatCheck::ok) continue;
    std::vector<FatEntry> all = root;
    for (const FatEntry& e : root) {
      if ((e.attributes & FAT_DIRECTORY) &&
          read_directory(source, v, e.first_cluster, &sub, &reason) == FatCheck::ok) {
        all.insert(all.end(), sub.begin(), sub.end());
      }
    }
    // A new file, and one in place of the root's first.
    std::vector<std::vector<std::string>> targets = {{"NEW.DAT"}};
    if (!root.empty()) targets.push_back({dos_upper(short_name_text(root.front().name))});
    const std::tm when{};
    for (const auto& names : targets) {
      std::vector<ImageRange> ranges;
      if (plan_file_write(source, v, names, std::string(1500, 'k'), when, &ranges, &reason) != FatWrite::ok)
        continue;
      for (const ImageRange& r : ranges)
        FUZZ_CHECK(r.at >= v.offset && r.at + range_bytes(r).size() <= v.offset + v.size);
    }
    for (const FatEntry& e : all) {
      std::vector<FileExtent> extents;
      if (file_extents(v, e, &extents, &reason) != FatCheck::ok) continue;
      uint64_t total = 0;
      for (const FileExtent& x : extents) {
        FUZZ_CHECK(x.at >= v.data_at && x.at + x.length <= v.offset + v.size);
        total += x.length;
      }
      FUZZ_CHECK(total == e.size);
      // A name as a directory spells it, upper-cased as a typed one is, is
      // an 8.3 name again or refused, never more.
      uint8_t again[11];
      short_name_bytes(dos_upper(short_name_text(e.name)), again);
    }
  }
  return 0;
}
