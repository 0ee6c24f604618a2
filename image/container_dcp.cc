// DCP and DCU, the floppy images of the DISK COPY tools, as MAME's
// dcp_dsk.cpp and Greaseweazle's image/dcp.py describe them: a 162-byte
// header, the media type in its first byte, a flag per track (1: in the
// file) in the next 160 and a flag that all tracks are in the file in the
// last; the present tracks follow in order (cylinder by cylinder, head 0
// first). It has no mark: known by the media type, the flags being 0 or 1
// and the file's exact size.
#include <vector>

#include "image/container_tracks.h"

namespace {

constexpr uint32_t kHeader = 162;
constexpr int kFlags = 160;

// clang-format off
constexpr TrackGeometry kMedia[] = {
    {0x01, 1024,  8, 77},  // 2HD
    {0x02,  512, 15, 80},  // 2HC
    {0x03,  512, 18, 80},  // 2HQ
    {0x04,  512,  8, 80},  // 2DD, 8 sectors
    {0x05,  512,  9, 80},  // 2DD, 9 sectors
    {0x08, 1024,  9, 80},  // 2HD, 9 sectors
};
// clang-format on

}  // namespace

ImageCheck read_dcp(const ImageSource& source, DiskLayout* layout, const char** reason) {
  uint8_t head[kHeader];
  if (source.size < kHeader || !source.read(0, head, sizeof head)) return ImageCheck::not_image;
  const TrackGeometry* g = nullptr;
  for (const TrackGeometry& m : kMedia) {
    if (m.type == head[0]) g = &m;
  }
  if (!g || head[kHeader - 1] > 1) return ImageCheck::not_image;
  const uint32_t tracks = g->cylinders * 2;
  const uint64_t track_bytes = uint64_t{g->sector_size} * g->sectors;
  std::vector<bool> present(tracks, false);
  uint64_t flagged = 0;
  for (uint32_t t = 0; t < kFlags; ++t) {
    if (head[1 + t] > 1) return ImageCheck::not_image;
    if (t < tracks && head[1 + t] == 1) {
      present[t] = true;
      ++flagged;
    }
  }
  // The flags say which tracks the file holds; where the all-tracks flag
  // is set and the file is that long, it holds them all.
  if (source.size != kHeader + flagged * track_bytes) {
    if (head[kHeader - 1] != 1 || source.size != kHeader + tracks * track_bytes) return ImageCheck::not_image;
    present.assign(tracks, true);
  }
  const ImageCheck check =
      layout_floppy(source, track_sectors(*g, present, kHeader), ImageFormat::dcp, layout, reason);
  return check == ImageCheck::ok && !fat_boot_at(disk_view(source, *layout), 0) ? ImageCheck::not_image
                                                                                : check;
}
