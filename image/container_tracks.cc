#include "image/container_tracks.h"

std::vector<FoundSector> track_sectors(const TrackGeometry& g, const std::vector<bool>& present,
                                       uint64_t first_track_at) {
  std::vector<FoundSector> found;
  uint64_t at = first_track_at;
  for (uint32_t t = 0; t < g.cylinders * 2; ++t) {
    const bool held = t < present.size() && present[t];
    for (uint32_t r = 1; r <= g.sectors; ++r) {
      found.push_back(FoundSector{t / 2, t % 2, r, g.sector_size, held ? at : kUnitAbsent | 0xE5});
      if (held) at += g.sector_size;
    }
  }
  return found;
}
