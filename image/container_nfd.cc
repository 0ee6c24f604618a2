// NFD, T98-Next's floppy images, as its author's notes describe them
// ("NFD r0形式ファイル構造仕様" 2001/01/22 and "NFD r1形式ファイル構造仕様"
// 2001/09/14, mirrored at pc98.org/project/doc/): a mark
// "T98FDDIMAGE.R0" or ".R1" with its NUL, a comment, the header's size at
// 0x110, the write-protect flag at 0x114 and the heads at 0x115.
//
// r0: from 0x120 a fixed table of 163 tracks of 26 sector IDs, 16 bytes
// each (C, H, R, N, MFM, DDAM, the BIOS status, ST0..ST2, PDA, reserved);
// C 0xFF is no sector. The data follow the header, each listed sector's
// 128 << N bytes in the table's order.
//
// r1: from 0x120 the file offsets of 164 tracks' headers (0: no track).
// A track's header is 16 bytes (its sector IDs, its special-read records),
// then 16 bytes per sector ID (C, H, R, N, MFM, DDAM, status, ST0..ST2,
// retries, PDA, reserved) and 16 per special-read record (command, C, H,
// R, N, status, ST0..ST2, retries, a 32-bit data length, PDA, reserved).
// The data follow the header track by track: each sector's bytes once, or
// retries + 1 times when it was read unstably, then each special read's
// data as many times.
#include <cstring>
#include <vector>

#include "dos/dos_error.h"
#include "image/containers.h"

namespace {

constexpr uint32_t kTable = 0x120;
constexpr int kR0Tracks = 163;
constexpr int kR0Sectors = 26;
constexpr int kR1Tracks = 164;
constexpr uint32_t kEntry = 16;
constexpr const char* kCutShort = N_("the NFD image is shorter than its header");

ImageCheck refuse(const char** reason, const char* why) {
  *reason = why;
  return ImageCheck::damaged;
}

ImageCheck read_r0(const ImageSource& source, uint32_t header, DiskLayout* layout, const char** reason) {
  const uint32_t table_bytes = kR0Tracks * kR0Sectors * kEntry;
  if (header < kTable + table_bytes) {
    return refuse(reason, N_("the NFD header's size does not hold its sector table"));
  }
  std::vector<uint8_t> table(table_bytes);
  if (header > source.size || !source.read(kTable, table.data(), table.size()))
    return refuse(reason, kCutShort);
  std::vector<FoundSector> found;
  uint64_t at = header;
  for (uint32_t i = 0; i < kR0Tracks * kR0Sectors; ++i) {
    const uint8_t* id = table.data() + i * kEntry;
    if (id[0] == 0xFF) continue;
    const uint32_t size = 128u << (id[3] & 7);
    found.push_back(FoundSector{id[0], id[1], id[2], size, at});
    at += size;
  }
  if (at > source.size) return refuse(reason, N_("the NFD sectors run past the end of the image"));
  return layout_floppy(source, found, ImageFormat::nfd_r0, layout, reason);
}

ImageCheck read_r1(const ImageSource& source, uint32_t header, DiskLayout* layout, const char** reason) {
  uint8_t offsets[kR1Tracks * 4];
  if (header < kTable + sizeof offsets) {
    return refuse(reason, N_("the NFD header's size does not hold its track table"));
  }
  if (header > source.size || !source.read(kTable, offsets, sizeof offsets)) return refuse(reason, kCutShort);
  std::vector<FoundSector> found;
  uint64_t at = header;
  for (int t = 0; t < kR1Tracks; ++t) {
    const uint32_t track_at = le32(offsets + 4 * t);
    if (track_at == 0) continue;
    uint8_t head[kEntry];
    if (track_at + uint64_t{kEntry} > header || !source.read(track_at, head, sizeof head)) {
      return refuse(reason, N_("an NFD track lies outside the header"));
    }
    const uint32_t sectors = le16(head), specials = le16(head + 2);
    const uint64_t ids_end = track_at + kEntry + uint64_t{sectors + specials} * kEntry;
    if (sectors > 255 || specials > 255 || ids_end > header) {
      return refuse(reason, N_("an NFD track lies outside the header"));
    }
    std::vector<uint8_t> ids((sectors + specials) * kEntry);
    if (!ids.empty() && !source.read(track_at + kEntry, ids.data(), ids.size())) {
      return refuse(reason, kCutShort);
    }
    for (uint32_t s = 0; s < sectors; ++s) {
      const uint8_t* id = ids.data() + s * kEntry;
      const uint32_t size = 128u << (id[3] & 7);
      for (uint32_t copy = 0; copy <= id[10]; ++copy) {
        found.push_back(FoundSector{id[0], id[1], id[2], size, at});
        at += size;
      }
    }
    for (uint32_t d = 0; d < specials; ++d) {
      const uint8_t* id = ids.data() + (sectors + d) * kEntry;
      at += uint64_t{le32(id + 10)} * (id[9] + 1u);
    }
    if (at > source.size) return refuse(reason, N_("the NFD sectors run past the end of the image"));
  }
  return layout_floppy(source, found, ImageFormat::nfd_r1, layout, reason);
}

}  // namespace

ImageCheck read_nfd(const ImageSource& source, DiskLayout* layout, const char** reason) {
  uint8_t head[kTable];
  if (source.size < 16 || !source.read(0, head, 16)) return ImageCheck::not_image;
  const bool r0 = std::memcmp(head, "T98FDDIMAGE.R0", 15) == 0;
  const bool r1 = std::memcmp(head, "T98FDDIMAGE.R1", 15) == 0;
  if (!r0 && !r1) return ImageCheck::not_image;
  if (source.size < sizeof head || !source.read(0, head, sizeof head)) return refuse(reason, kCutShort);
  const uint32_t header = le32(head + 0x110);
  const ImageCheck check =
      r0 ? read_r0(source, header, layout, reason) : read_r1(source, header, layout, reason);
  if (check == ImageCheck::ok) layout->write_protected = head[0x114] != 0;
  return check;
}
