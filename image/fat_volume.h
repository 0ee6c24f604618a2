// FAT12 and FAT16 volumes inside a disk image, read through its bytes:
// the boot sector's BPB (logical sectors of 256 to 2048 bytes, no 55 AA
// needed, heads and sectors per track may be 0), the first FAT, the
// directories and the cluster chains. Every number is checked against the
// volume before it is used: a chain that leaves the volume, loops, or does
// not fit the file's size makes the volume damaged.
#ifndef KANATUNE_IMAGE_FAT_VOLUME_H_
#define KANATUNE_IMAGE_FAT_VOLUME_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/disk_image.h"

enum class FatCheck {
  ok,
  not_fat,  // no FAT boot sector there
  fat32,    // a FAT32 volume, which is not read
  damaged,
  not_found,  // the volume holds no such file
};

struct FatVolume {
  uint64_t offset = 0;        // the boot sector, in the image file
  uint64_t size = 0;          // bytes, as the BPB counts them
  uint32_t sector_size = 0;   // logical
  uint32_t cluster_size = 0;  // bytes
  int fat_bits = 0;           // 12 or 16
  uint32_t clusters = 0;      // data clusters, numbered 2 .. clusters + 1
  uint32_t fat_count = 0;
  uint32_t fat_bytes = 0;  // one copy
  uint64_t fat_at = 0;     // the first copy
  uint64_t root_at = 0;
  uint32_t root_entries = 0;
  uint32_t reserved_sectors = 0;
  uint64_t data_at = 0;      // cluster 2
  std::vector<uint8_t> fat;  // the first copy
  // Clusters a new file may not take (numbered as the FAT does; empty:
  // none): their sectors are not in the image's container.
  std::vector<bool> not_held;
};

constexpr uint8_t FAT_READ_ONLY = 0x01;
constexpr uint8_t FAT_VOLUME_LABEL = 0x08;
constexpr uint8_t FAT_DIRECTORY = 0x10;
constexpr uint8_t FAT_LONG_NAME = 0x0F;

struct FatEntry {
  uint8_t name[11];
  uint8_t attributes;
  uint16_t first_cluster;
  uint32_t size;
  uint64_t entry_at;  // its 32 bytes in the image file
};

struct FileExtent {
  uint64_t at;  // in the image file
  uint64_t length;
};

// What the first bytes of a sector (at least 64) are: ok for the BPB of a
// FAT12 or FAT16 volume, fat32, or not_fat.
FatCheck check_boot_sector(const uint8_t* sector, size_t count);

// Reads the volume whose boot sector is at offset; it must end by limit.
// A floppy whose boot sector has no BPB gives the standard one of its
// media as boot (64 bytes), read in place of the sector's own.
FatCheck open_fat_volume(const ImageSource& source, uint64_t offset, uint64_t limit, FatVolume* volume,
                         const char** reason, const uint8_t* boot = nullptr);

// The entries of a directory (first_cluster 0: the root), without deleted
// entries, long-name pieces and what follows the end mark.
FatCheck read_directory(const ImageSource& source, const FatVolume& volume, uint16_t first_cluster,
                        std::vector<FatEntry>* entries, const char** reason);

// The 32 bytes of a directory entry at raw, which lie at `at` in the image.
FatEntry fat_entry_at(const uint8_t* raw, uint64_t at);

// The directory (its first cluster, 0 for the root) that the first count
// upper-cased 8.3 names lead to from the root, each a directory. Of two
// entries with one name the first counts, as MS-DOS takes it.
FatCheck find_directory(const ImageSource& source, const FatVolume& volume,
                        const std::vector<std::string>& names, size_t count, uint16_t* first_cluster,
                        const char** reason);

// The entry that the upper-cased 8.3 names lead to from the root; every
// name but the last must be a directory, the last must not.
FatCheck find_file(const ImageSource& source, const FatVolume& volume, const std::vector<std::string>& names,
                   FatEntry* entry, const char** reason);

// find_file for many files of a volume that does not change meanwhile:
// each directory read once, its names then found at once.
struct FatLookup {
  // By first cluster: each name (its 11 bytes) and its first entry.
  std::map<uint16_t, std::unordered_map<std::string, FatEntry>> directories;
};
FatCheck find_file(const ImageSource& source, const FatVolume& volume, FatLookup* lookup,
                   const std::vector<std::string>& names, FatEntry* entry, const char** reason);

// Where the file's bytes lie in the image, in file order: its chain must
// hold exactly the clusters that its size needs, then end.
FatCheck file_extents(const FatVolume& volume, const FatEntry& entry, std::vector<FileExtent>* extents,
                      const char** reason);

// The clusters of the chain from first, at most limit of them before its
// end mark; damaged for a loop, a free or bad cluster, or one outside the
// volume.
FatCheck cluster_chain(const FatVolume& volume, uint32_t first, uint64_t limit, std::vector<uint32_t>* chain,
                       const char** reason);

// Every file and directory of the volume, from the root down: damaged when
// two of them share a cluster (cross-linked, or a directory that leads back
// to one above it), or a chain is damaged. What a write must know before it
// changes a cluster that might also be another file's.
FatCheck check_cluster_owners(const ImageSource& source, const FatVolume& volume, const char** reason);

// Whether the volume is whole enough to be written: its BPB within what
// MS-DOS and fsck.fat accept, every copy of the FAT alike, every file's
// chain exactly as long as its size needs, no chain into a free, bad or
// reserved cluster, no cluster owned twice. damaged with the reason
// otherwise; reading does not need it.
FatCheck check_volume_whole(const ImageSource& source, const FatVolume& volume, const char** reason);

// Entry n of a FAT of the volume's kind, and setting it.
uint32_t fat_entry(const FatVolume& volume, const std::vector<uint8_t>& fat, uint32_t n);
void set_fat_entry(const FatVolume& volume, std::vector<uint8_t>& fat, uint32_t n, uint32_t value);
// The end mark of a chain, and the image offset of a cluster.
uint32_t end_of_chain_mark(const FatVolume& volume);
uint64_t cluster_offset(const FatVolume& volume, uint32_t cluster);

// The volume label of the root directory, blanks dropped; empty when none.
std::string volume_label(const std::vector<FatEntry>& root);

#endif  // KANATUNE_IMAGE_FAT_VOLUME_H_
