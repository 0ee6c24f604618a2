// DCP/DCU and DIM keep a floppy track by track, only the tracks a flag per
// track marks present; an absent one reads as 0xE5, as a freshly formatted
// track does.
#ifndef KANATUNE_IMAGE_CONTAINER_TRACKS_H_
#define KANATUNE_IMAGE_CONTAINER_TRACKS_H_

#include <cstdint>
#include <vector>

#include "image/containers.h"

struct TrackGeometry {
  uint8_t type;  // the header's media byte
  uint32_t sector_size;
  uint32_t sectors;  // per track
  uint32_t cylinders;
};

// The sectors of tracks 0.. (cylinder * 2 + head) from first_track_at on,
// present[t] saying which are in the file.
std::vector<FoundSector> track_sectors(const TrackGeometry& g, const std::vector<bool>& present,
                                       uint64_t first_track_at);

#endif  // KANATUNE_IMAGE_CONTAINER_TRACKS_H_
