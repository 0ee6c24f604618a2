// The other emulators' containers for the tests, written out field by
// field from their public descriptions (each noted in image/container_*.cc)
// around a flat disk that mtools made, and read back into a flat disk by
// readers of the tests' own: what the product wrote inside is judged on
// that flat disk by mtools and fsck.fat.
#ifndef KANATUNE_TESTING_DISK_CONTAINERS_H_
#define KANATUNE_TESTING_DISK_CONTAINERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "testing/disk_images.h"

enum class Container { nfd_r0, nfd_r1, v98_fdd, dcp, dim, dip, slh, v98_hdd, vhd_dynamic };

struct WrapOptions {
  // Each track's sectors in this order of their records (from 1), where
  // the container lists sectors; empty: 1, 2, 3, ...
  std::vector<uint32_t> order;
  // Tracks (cylinder * 2 + head) from here on are left out of the file,
  // where the container allows it; -1: none.
  int absent_from_track = -1;
  uint32_t retries = 0;          // NFD r1: each sector stored retries + 1 times
  bool copies_differ = false;    // ... the later copies with their last byte changed
  bool uniform_as_fill = false;  // Virtual98 FDD: a sector of one byte throughout as its fill byte
  uint32_t vhd_block = 64 * 1024;
  bool write_protected = false;
  int absent_to_track = -1;  // tracks left out end here (not included); -1: at the end
};

// The container around a flat disk of geometry g (a floppy's sectors in
// the order of the disk, or a hard disk with its partition table).
std::string wrap_disk(Container c, const std::string& flat, const Geometry& g, const WrapOptions& o = {});
// The flat disk again; empty when the container does not hold together
// (copies that differ included). Absent sectors read as 0xE5 (a floppy's)
// or zero (a VHD's).
std::string unwrap_disk(Container c, const std::string& image, const Geometry& g);

#endif  // KANATUNE_TESTING_DISK_CONTAINERS_H_
