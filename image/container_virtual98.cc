// Virtual98's images, as the emulators that read them lay them out
// (Neko Project II's sxsihdd.c for the hard disk; MAME's fdd_dsk.cpp and
// Sasaji's DISK BASIC tool diskvfdparser.cpp for the floppy): both begin
// with a 220-byte header, a mark ("VHD1.00" or "VFD1.0x") and a comment.
//
// HDD: the sector size (16 bits at 0x8E), sectors per track (0x90), heads
// (0x91), cylinders (16 bits at 0x92) and the sectors in all (32 bits at
// 0x94); the disk follows the header as it is.
//
// FDD: from 0xDC a table of 160 tracks of 26 entries of 12 bytes: C (0xFF:
// no sector), H, R, N, a fill byte (not 0xFF: the sector is that byte
// throughout, with no bytes in the file), three flags, and the file offset
// of its bytes (0xFFFFFFFF: none).
#include <cstring>
#include <vector>

#include "dos/dos_error.h"
#include "image/containers.h"

namespace {

constexpr uint32_t kHeader = 220;
constexpr uint32_t kFddTable = 0xDC;
constexpr int kFddEntries = 160 * 26;
constexpr uint32_t kFddEntry = 12;
constexpr const char* kHddCutShort = N_("the Virtual98 hard disk image is shorter than its header says");

ImageCheck refuse(const char** reason, const char* why) {
  *reason = why;
  return ImageCheck::damaged;
}

}  // namespace

ImageCheck read_virtual98_hdd(const ImageSource& source, DiskLayout* layout, const char** reason) {
  uint8_t head[kHeader];
  if (source.size < 8 || !source.read(0, head, 8) || std::memcmp(head, "VHD1.", 5) != 0) {
    return ImageCheck::not_image;
  }
  if (source.size < sizeof head || !source.read(0, head, sizeof head)) return refuse(reason, kHddCutShort);
  const uint32_t ss = le16(head + 0x8E), sectors = head[0x90], heads = head[0x91],
                 cylinders = le16(head + 0x92);
  const uint64_t totals = le32(head + 0x94);
  if ((ss != 256 && ss != 512 && ss != 1024) || sectors == 0 || heads == 0 || cylinders == 0 || totals == 0) {
    return refuse(reason, N_("the image's header gives no disk geometry"));
  }
  if (totals * ss > source.size - kHeader) return refuse(reason, kHddCutShort);
  layout->format = ImageFormat::v98_hdd;
  layout->data_offset = kHeader;
  layout->data_end = kHeader + totals * ss;
  layout->sector_size = ss;
  layout->sectors = sectors;
  layout->heads = heads;
  layout->cylinders = cylinders;
  return read_partition_table(source, layout, reason);
}

ImageCheck read_virtual98_fdd(const ImageSource& source, DiskLayout* layout, const char** reason) {
  uint8_t mark[5];
  if (source.size < 8 || !source.read(0, mark, sizeof mark) || std::memcmp(mark, "VFD1.", 5) != 0) {
    return ImageCheck::not_image;
  }
  std::vector<uint8_t> table(kFddEntries * kFddEntry);
  if (source.size < kFddTable + table.size() || !source.read(kFddTable, table.data(), table.size())) {
    return refuse(reason, N_("the Virtual98 floppy image is shorter than its header"));
  }
  std::vector<FoundSector> found;
  for (int i = 0; i < kFddEntries; ++i) {
    const uint8_t* e = table.data() + i * kFddEntry;
    if (e[0] == 0xFF) continue;
    const uint32_t size = 128u << (e[3] & 7);
    const uint32_t at = le32(e + 8);
    if (e[4] != 0xFF) {
      found.push_back(FoundSector{e[0], e[1], e[2], size, kUnitAbsent | e[4]});
    } else if (at == 0xFFFFFFFFu) {
      return refuse(reason, N_("a Virtual98 sector has neither bytes nor a fill byte"));
    } else {
      found.push_back(FoundSector{e[0], e[1], e[2], size, at});
    }
  }
  return layout_floppy(source, found, ImageFormat::v98_fdd, layout, reason);
}
