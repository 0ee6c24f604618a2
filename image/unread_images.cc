#include "image/unread_images.h"

#include <cstring>

#include "dos/dos_error.h"

namespace {

struct Mark {
  uint64_t at;
  const char* bytes;
  size_t length;
  const char* reason;
};

// Each kind's mark and where it stands, from the public descriptions of
// the formats (emulators' headers: T98-Next's NFD, Virtual98's VHD and VFD,
// the SLH header's "HDIM", DIM's "DIFC HEADER" at 0xAB, a dynamic VHD's
// footer copy and its sparse header, MAME's CHD).
constexpr Mark kMarks[] = {
    {0, "T98FDDIMAGE.R0", 14, N_("a disk image of a kind kanatune does not read (NFD r0)")},
    {0, "T98FDDIMAGE.R1", 14, N_("a disk image of a kind kanatune does not read (NFD r1)")},
    {0, "VHD1.00", 7, N_("a disk image of a kind kanatune does not read (Virtual98 VHD)")},
    {0, "VFD1.0", 6, N_("a disk image of a kind kanatune does not read (Virtual98 VFD)")},
    {0, "HDIM", 4, N_("a disk image of a kind kanatune does not read (SLH)")},
    {0xAB, "DIFC HEADER", 11, N_("a disk image of a kind kanatune does not read (DIM)")},
    {0, "conectix", 8, N_("a disk image of a kind kanatune does not read (dynamic VHD)")},
    {512, "cxsparse", 8, N_("a disk image of a kind kanatune does not read (dynamic VHD)")},
    {0, "MComprHD", 8, N_("a disk image of a kind kanatune does not read (CHD)")},
};

}  // namespace

const char* unread_image_kind(const ImageSource& source) {
  char bytes[16];
  for (const Mark& m : kMarks) {
    if (m.at > source.size || source.size - m.at < m.length || !source.read(m.at, bytes, m.length)) continue;
    if (std::memcmp(bytes, m.bytes, m.length) == 0) return m.reason;
  }
  return nullptr;
}
