#include "image/containers.h"

#include <algorithm>
#include <cstring>

#include "dos/dos_error.h"

namespace {

using Reader = ImageCheck (*)(const ImageSource&, DiskLayout*, const char**);

// Those with a mark first; DCP and DIP, known only by their sizes, last.
constexpr Reader kReaders[] = {read_nfd, read_virtual98_fdd, read_virtual98_hdd, read_slh, read_dynamic_vhd,
                               read_dim, refuse_chd,         read_dcp,           read_dip};

ImageCheck refuse(const char** reason, const char* why) {
  *reason = why;
  return ImageCheck::damaged;
}

// A file cut short ends inside a sector: said naming its container.
const char* past_end(ImageFormat format) {
  switch (format) {
    case ImageFormat::nfd_r0:
    case ImageFormat::nfd_r1: return N_("the NFD sectors run past the end of the image");
    case ImageFormat::v98_fdd: return N_("a Virtual98 floppy sector runs past the end of the image");
    case ImageFormat::dim: return N_("a DIM sector runs past the end of the image");
    case ImageFormat::dcp: return N_("a DCP sector runs past the end of the image");
    default: return N_("a sector runs past the end of the image");
  }
}

}  // namespace

ImageCheck read_container(const ImageSource& source, DiskLayout* layout, const char** reason) {
  for (Reader read : kReaders) {
    *layout = DiskLayout{};
    const ImageCheck check = read(source, layout, reason);
    if (check != ImageCheck::not_image) return check;
  }
  *layout = DiskLayout{};
  return ImageCheck::not_image;
}

ImageCheck layout_floppy(const ImageSource& source, const std::vector<FoundSector>& found, ImageFormat format,
                         DiskLayout* layout, const char** reason) {
  uint32_t sector_size = 0, per_track = 0, heads = 1, cylinders = 0;
  for (const FoundSector& f : found) {
    if (f.record == 0) return refuse(reason, N_("a sector numbered 0"));
    if (f.record > 255 || f.cylinder > 255) return refuse(reason, N_("a sector numbered past its track"));
    if (sector_size == 0) sector_size = f.size;
    if (f.size != sector_size) return refuse(reason, N_("sectors of different sizes"));
    if (!unit_absent(f.at) && (f.at > source.size || f.size > source.size - f.at)) {
      return refuse(reason, past_end(format));
    }
    per_track = std::max(per_track, f.record);
    heads = std::max(heads, f.head + 1);
    cylinders = std::max(cylinders, f.cylinder + 1);
  }
  if (found.empty()) return refuse(reason, N_("an image without sectors"));
  if (heads > 2) return refuse(reason, N_("a sector on a head past the second"));
  if (sector_size < 128 || sector_size > 8192) return refuse(reason, N_("sectors of a size no floppy has"));
  // Tracks left out at the end are still the disk's: its boot sector says
  // how far the volume goes.
  for (const FoundSector& f : found) {
    uint8_t bpb[36];
    if (f.cylinder != 0 || f.head != 0 || f.record != 1 || unit_absent(f.at) ||
        !source.read(f.at, bpb, sizeof bpb)) {
      continue;
    }
    const uint32_t bytes = le16(bpb + 11);
    const uint64_t total = uint64_t{le16(bpb + 19) ? le16(bpb + 19) : le32(bpb + 32)} * bytes;
    const uint64_t cylinder = uint64_t{heads} * per_track * sector_size;
    if (bytes >= 128 && total <= (uint64_t{8} << 20)) {
      // No floppy container lists more than 164 tracks.
      const uint64_t wanted = std::min<uint64_t>((total + cylinder - 1) / cylinder, 84);
      cylinders = std::max<uint32_t>(cylinders, static_cast<uint32_t>(wanted));
    }
    break;
  }
  const uint64_t total = uint64_t{cylinders} * heads * per_track;
  layout->sector_map.assign(static_cast<size_t>(total), kUnitAbsent | 0xE5);
  layout->unit_chr.resize(static_cast<size_t>(total));
  for (uint64_t n = 0; n < total; ++n) {
    const uint64_t track = n / per_track;
    layout->unit_chr[n] =
        static_cast<uint32_t>(((track / heads) << 16) | ((track % heads) << 8) | (n % per_track + 1));
  }
  std::vector<bool> listed(static_cast<size_t>(total), false);
  std::string first(sector_size, '\0'), other(sector_size, '\0');
  for (const FoundSector& f : found) {
    const uint64_t n = (uint64_t{f.cylinder} * heads + f.head) * per_track + (f.record - 1);
    uint64_t& entry = layout->sector_map[n];
    if (!listed[n]) {
      listed[n] = true;
      entry = f.at;
      continue;
    }
    if (unit_absent(f.at)) continue;
    if (unit_absent(entry)) {
      entry = f.at;
      continue;
    }
    layout->copies.push_back(UnitCopy{n, f.at});
    if (!source.read(entry, first.data(), sector_size) || !source.read(f.at, other.data(), sector_size)) {
      return refuse(reason, past_end(format));
    }
    if (first != other &&
        std::find(layout->mixed_units.begin(), layout->mixed_units.end(), n) == layout->mixed_units.end()) {
      layout->mixed_units.push_back(n);
    }
  }
  layout->format = format;
  layout->sector_size = sector_size;
  layout->sectors = per_track;
  layout->heads = heads;
  layout->cylinders = cylinders;
  layout->data_offset = 0;
  layout->data_end = total * sector_size;
  set_floppy_volume(layout);
  return ImageCheck::ok;
}

// MAME's compressed hunks of a disk are not sectors in place: refused, and
// said what it is.
ImageCheck refuse_chd(const ImageSource& source, DiskLayout*, const char** reason) {
  uint8_t mark[8];
  if (source.size < sizeof mark || !source.read(0, mark, sizeof mark) ||
      std::memcmp(mark, "MComprHD", 8) != 0) {
    return ImageCheck::not_image;
  }
  return refuse(reason,
                N_("a MAME CHD image, which kanatune does not read: convert it to a bare disk first"));
}
