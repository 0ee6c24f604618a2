// SLH, SL9821's hard disks, as Neko Project II's sxsihdd.c and
// 98imgtools' formats/slh.py lay them out: a 512-byte header with the mark
// "HDIM", the disk's bytes (64 bits at 4), the sector size, cylinders,
// heads and sectors per track (32 bits each from 12); the disk follows as
// it is.
#include <cstring>

#include "dos/dos_error.h"
#include "image/containers.h"

namespace {
constexpr uint32_t kHeader = 512;
constexpr const char* kCutShort = N_("the SLH image is shorter than its header says");
}  // namespace

ImageCheck read_slh(const ImageSource& source, DiskLayout* layout, const char** reason) {
  uint8_t head[28];
  if (source.size < sizeof head || !source.read(0, head, sizeof head) || std::memcmp(head, "HDIM", 4) != 0) {
    return ImageCheck::not_image;
  }
  if (source.size < kHeader) {
    *reason = kCutShort;
    return ImageCheck::damaged;
  }
  const uint32_t ss = le32(head + 12), cylinders = le32(head + 16), heads = le32(head + 20),
                 sectors = le32(head + 24);
  if ((ss != 256 && ss != 512 && ss != 1024 && ss != 2048) || sectors == 0 || sectors > 255 || heads == 0 ||
      heads > 255 || cylinders == 0 || cylinders > 65535) {
    *reason = N_("the image's header gives no disk geometry");
    return ImageCheck::damaged;
  }
  const uint64_t data = uint64_t{cylinders} * heads * sectors * ss;
  if (data > source.size - kHeader) {
    *reason = kCutShort;
    return ImageCheck::damaged;
  }
  layout->format = ImageFormat::slh;
  layout->data_offset = kHeader;
  layout->data_end = kHeader + data;
  layout->sector_size = ss;
  layout->sectors = sectors;
  layout->heads = heads;
  layout->cylinders = cylinders;
  return read_partition_table(source, layout, reason);
}
