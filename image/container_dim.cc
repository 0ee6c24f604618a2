// DIM, the floppy images of DIFC.X, as MAME's dim_dsk.c and the X68000
// tools describe them: a 256-byte header, the media type in its first
// byte, a flag per track (non-zero: in the file) in the next 170, and the
// mark "DIFC HEADER" at 0xAB; the present tracks follow in order.
#include <cstring>
#include <vector>

#include "dos/dos_error.h"
#include "image/container_tracks.h"

namespace {

constexpr uint32_t kHeader = 256;
constexpr int kFlags = 170;

// clang-format off
constexpr TrackGeometry kMedia[] = {
    {0x00, 1024,  8, 77},  // 2HD
    {0x01, 1024,  9, 80},  // 2HS
    {0x02,  512, 15, 80},  // 2HC
    {0x03, 1024,  9, 80},  // 2HDE
    {0x09,  512, 18, 80},  // 2HQ
};
// clang-format on

}  // namespace

ImageCheck read_dim(const ImageSource& source, DiskLayout* layout, const char** reason) {
  uint8_t head[kHeader];
  if (source.size < kHeader || !source.read(0, head, sizeof head) ||
      std::memcmp(head + 0xAB, "DIFC HEADER", 11) != 0) {
    return ImageCheck::not_image;
  }
  const TrackGeometry* g = nullptr;
  for (const TrackGeometry& m : kMedia) {
    if (m.type == head[0]) g = &m;
  }
  if (!g) {
    *reason = N_("a DIM image of a media type kanatune does not know");
    return ImageCheck::damaged;
  }
  const uint32_t tracks = g->cylinders * 2;
  std::vector<bool> present(tracks, false);
  uint64_t flagged = 0;
  for (uint32_t t = 0; t < tracks && t < kFlags; ++t) {
    present[t] = head[1 + t] != 0;
    flagged += present[t];
  }
  if (source.size < kHeader + flagged * g->sector_size * g->sectors) {
    *reason = N_("the DIM image is shorter than its header says");
    return ImageCheck::damaged;
  }
  return layout_floppy(source, track_sectors(*g, present, kHeader), ImageFormat::dim, layout, reason);
}
