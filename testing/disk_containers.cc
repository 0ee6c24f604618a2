#include "testing/disk_containers.h"

#include <cstring>

namespace {

void put_le(std::string& b, size_t at, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_be(std::string& b, size_t at, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b.at(at + i) = static_cast<char>((v >> (8 * (width - 1 - i))) & 0xFF);
}
uint64_t get_le(const std::string& b, size_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
  return v;
}
uint64_t get_be(const std::string& b, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
  return v;
}

std::vector<uint32_t> order_of(const WrapOptions& o, uint32_t sectors) {
  if (!o.order.empty()) return o.order;
  std::vector<uint32_t> order;
  for (uint32_t r = 1; r <= sectors; ++r) order.push_back(r);
  return order;
}

uint32_t size_code(uint32_t size) {
  uint32_t n = 0;
  while ((128u << n) < size) ++n;
  return n;
}

// Where sector (cylinder, head, record) lies in a flat floppy.
size_t flat_at(const Geometry& g, uint32_t c, uint32_t h, uint32_t r) {
  return ((size_t{c} * g.heads + h) * g.sectors + (r - 1)) * g.sector_size;
}

bool absent(const WrapOptions& o, uint32_t track) {
  return o.absent_from_track >= 0 && track >= static_cast<uint32_t>(o.absent_from_track) &&
         (o.absent_to_track < 0 || track < static_cast<uint32_t>(o.absent_to_track));
}

bool uniform(const std::string& s) { return s.find_first_not_of(s[0]) == std::string::npos; }

// --- NFD r0: header 0x120 + 163 x 26 IDs of 16 bytes + 16 reserved; data in table order.
std::string wrap_nfd_r0(const std::string& flat, const Geometry& g, const WrapOptions& o) {
  const size_t header = 0x120 + 163 * 26 * 16 + 0x10;
  std::string h(header, '\0');
  h.replace(0, 15, std::string("T98FDDIMAGE.R0\0", 15));
  put_le(h, 0x110, header, 4);
  h[0x114] = o.write_protected ? 1 : 0;
  h[0x115] = static_cast<char>(g.heads);
  std::string data;
  for (uint32_t t = 0; t < 163; ++t) {
    for (uint32_t i = 0; i < 26; ++i) h[0x120 + (t * 26 + i) * 16] = static_cast<char>(0xFF);
  }
  const std::vector<uint32_t> order = order_of(o, g.sectors);
  for (uint32_t t = 0; t < g.cylinders * g.heads; ++t) {
    if (absent(o, t)) continue;
    for (uint32_t i = 0; i < order.size(); ++i) {
      const size_t e = 0x120 + (t * 26 + i) * 16;
      const uint32_t c = t / g.heads, hd = t % g.heads, r = order[i];
      h[e] = static_cast<char>(c);
      h[e + 1] = static_cast<char>(hd);
      h[e + 2] = static_cast<char>(r);
      h[e + 3] = static_cast<char>(size_code(g.sector_size));
      h[e + 4] = 1;  // MFM
      h[e + 10] = static_cast<char>(0x90);
      data += flat.substr(flat_at(g, c, hd, r), g.sector_size);
    }
  }
  return h + data;
}

std::string unwrap_nfd_r0(const std::string& img, const Geometry& g) {
  std::string flat(g.bytes(), static_cast<char>(0xE5));
  size_t at = get_le(img, 0x110, 4);
  for (uint32_t i = 0; i < 163 * 26; ++i) {
    const size_t e = 0x120 + i * 16;
    const uint8_t c = static_cast<uint8_t>(img[e]);
    if (c == 0xFF) continue;
    const uint32_t size = 128u << static_cast<uint8_t>(img[e + 3]);
    if (at + size > img.size()) return {};
    flat.replace(flat_at(g, c, static_cast<uint8_t>(img[e + 1]), static_cast<uint8_t>(img[e + 2])), size,
                 img.substr(at, size));
    at += size;
  }
  return flat;
}

// --- NFD r1: 0x3C0 fixed part with 164 track offsets at 0x120; each track's
// 16-byte head, 16 bytes per sector ID and per special read; data after the
// header, track by track, each sector retries + 1 times, then the special
// reads' data. Track 0 carries one special read of 300 bytes.
constexpr uint32_t kSpecialBytes = 300;

std::string wrap_nfd_r1(const std::string& flat, const Geometry& g, const WrapOptions& o) {
  std::string h(0x3C0, '\0');
  h.replace(0, 15, std::string("T98FDDIMAGE.R1\0", 15));
  h[0x114] = o.write_protected ? 1 : 0;
  h[0x115] = static_cast<char>(g.heads);
  std::string data;
  const std::vector<uint32_t> order = order_of(o, g.sectors);
  for (uint32_t t = 0; t < g.cylinders * g.heads; ++t) {
    if (absent(o, t)) continue;
    const uint32_t specials = t == 0 ? 1 : 0;
    put_le(h, 0x120 + 4 * t, h.size(), 4);
    std::string track(16 + (order.size() + specials) * 16, '\0');
    put_le(track, 0, order.size(), 2);
    put_le(track, 2, specials, 2);
    const uint32_t c = t / g.heads, hd = t % g.heads;
    for (uint32_t i = 0; i < order.size(); ++i) {
      const size_t e = 16 + i * 16;
      track[e] = static_cast<char>(c);
      track[e + 1] = static_cast<char>(hd);
      track[e + 2] = static_cast<char>(order[i]);
      track[e + 3] = static_cast<char>(size_code(g.sector_size));
      track[e + 4] = 1;
      track[e + 10] = static_cast<char>(o.retries);
      track[e + 11] = static_cast<char>(0x90);
      const std::string sector = flat.substr(flat_at(g, c, hd, order[i]), g.sector_size);
      for (uint32_t copy = 0; copy <= o.retries; ++copy) {
        std::string s = sector;
        if (copy > 0 && o.copies_differ) s.back() = static_cast<char>(s.back() ^ 0x5A);
        data += s;
      }
    }
    for (uint32_t d = 0; d < specials; ++d) {
      const size_t e = 16 + (order.size() + d) * 16;
      track[e] = 0x02;  // a read diagnostic
      track[e + 1] = static_cast<char>(c);
      track[e + 2] = static_cast<char>(hd);
      track[e + 3] = 1;
      track[e + 4] = 3;
      put_le(track, e + 10, kSpecialBytes, 4);
      data += std::string(kSpecialBytes, 'S');
    }
    h += track;
  }
  put_le(h, 0x110, h.size(), 4);
  return h + data;
}

std::string unwrap_nfd_r1(const std::string& img, const Geometry& g) {
  std::string flat(g.bytes(), static_cast<char>(0xE5));
  size_t at = get_le(img, 0x110, 4);
  for (uint32_t t = 0; t < 164; ++t) {
    const size_t track = get_le(img, 0x120 + 4 * t, 4);
    if (track == 0) continue;
    const uint32_t sectors = static_cast<uint32_t>(get_le(img, track, 2));
    const uint32_t specials = static_cast<uint32_t>(get_le(img, track + 2, 2));
    for (uint32_t i = 0; i < sectors; ++i) {
      const size_t e = track + 16 + i * 16;
      const uint32_t size = 128u << static_cast<uint8_t>(img[e + 3]);
      const std::string first = img.substr(at, size);
      for (uint32_t copy = 0; copy <= static_cast<uint8_t>(img[e + 10]); ++copy) {
        if (at + size > img.size() || img.compare(at, size, first) != 0) return {};
        at += size;
      }
      flat.replace(flat_at(g, static_cast<uint8_t>(img[e]), static_cast<uint8_t>(img[e + 1]),
                           static_cast<uint8_t>(img[e + 2])),
                   size, first);
    }
    for (uint32_t d = 0; d < specials; ++d) {
      const size_t e = track + 16 + (sectors + d) * 16;
      at += get_le(img, e + 10, 4) * (static_cast<uint8_t>(img[e + 9]) + 1u);
    }
  }
  return flat;
}

// --- Virtual98 FDD: 0xDC header bytes, then 160 x 26 entries of 12 bytes;
// the sectors' bytes after the table, here the tracks last to first.
std::string wrap_v98_fdd(const std::string& flat, const Geometry& g, const WrapOptions& o) {
  std::string h(0xDC + 160 * 26 * 12 + 0x20, '\0');
  h.replace(0, 8, std::string("VFD1.00\0", 8));
  for (uint32_t i = 0; i < 160 * 26; ++i) h[0xDC + i * 12] = static_cast<char>(0xFF);
  std::string data;
  const std::vector<uint32_t> order = order_of(o, g.sectors);
  for (uint32_t t = g.cylinders * g.heads; t-- > 0;) {
    if (absent(o, t)) continue;
    const uint32_t c = t / g.heads, hd = t % g.heads;
    for (uint32_t i = 0; i < order.size(); ++i) {
      const size_t e = 0xDC + (t * 26 + i) * 12;
      const std::string sector = flat.substr(flat_at(g, c, hd, order[i]), g.sector_size);
      h[e] = static_cast<char>(c);
      h[e + 1] = static_cast<char>(hd);
      h[e + 2] = static_cast<char>(order[i]);
      h[e + 3] = static_cast<char>(size_code(g.sector_size));
      if (o.uniform_as_fill && uniform(sector)) {
        h[e + 4] = sector[0];
        put_le(h, e + 8, 0xFFFFFFFFu, 4);
      } else {
        h[e + 4] = static_cast<char>(0xFF);
        put_le(h, e + 8, h.size() + data.size(), 4);
        data += sector;
      }
    }
  }
  return h + data;
}

std::string unwrap_v98_fdd(const std::string& img, const Geometry& g) {
  std::string flat(g.bytes(), static_cast<char>(0xE5));
  for (uint32_t i = 0; i < 160 * 26; ++i) {
    const size_t e = 0xDC + i * 12;
    const uint8_t c = static_cast<uint8_t>(img[e]);
    if (c == 0xFF) continue;
    const uint32_t size = 128u << static_cast<uint8_t>(img[e + 3]);
    const size_t at = flat_at(g, c, static_cast<uint8_t>(img[e + 1]), static_cast<uint8_t>(img[e + 2]));
    if (static_cast<uint8_t>(img[e + 4]) != 0xFF) {
      flat.replace(at, size, std::string(size, img[e + 4]));
    } else {
      const size_t from = get_le(img, e + 8, 4);
      if (from + size > img.size()) return {};
      flat.replace(at, size, img.substr(from, size));
    }
  }
  return flat;
}

// --- DCP (media 0x01, 2HD): 162 bytes: media, 160 track flags, all-tracks flag.
// --- DIM (media 0x00, 2HD): 256 bytes: media, 170 track flags, "DIFC HEADER" at 0xAB.
std::string wrap_tracks(const std::string& flat, const Geometry& g, const WrapOptions& o, bool dim) {
  std::string h(dim ? 256 : 162, '\0');
  h[0] = dim ? 0x00 : 0x01;
  if (dim) h.replace(0xAB, 11, "DIFC HEADER");
  const size_t track_bytes = size_t{g.sectors} * g.sector_size;
  std::string data;
  bool all = true;
  for (uint32_t t = 0; t < g.cylinders * g.heads; ++t) {
    if (absent(o, t)) {
      all = false;
      continue;
    }
    h[1 + t] = 1;
    data += flat.substr(t * track_bytes, track_bytes);
  }
  if (!dim) h[161] = all ? 1 : 0;
  return h + data;
}

std::string unwrap_tracks(const std::string& img, const Geometry& g, bool dim) {
  std::string flat(g.bytes(), static_cast<char>(0xE5));
  const size_t track_bytes = size_t{g.sectors} * g.sector_size;
  size_t at = dim ? 256 : 162;
  for (uint32_t t = 0; t < g.cylinders * g.heads; ++t) {
    if (img[1 + t] == 0) continue;
    if (at + track_bytes > img.size()) return {};
    flat.replace(t * track_bytes, track_bytes, img.substr(at, track_bytes));
    at += track_bytes;
  }
  return flat;
}

// --- SLH: 512 bytes, "HDIM", the disk's size (64 bits), then sector size,
// cylinders, heads, sectors (32 bits each). Virtual98 HDD: 220 bytes,
// "VHD1.00", sector size at 0x8E, sectors 0x90, heads 0x91, cylinders 0x92,
// all sectors 0x94.
std::string wrap_slh(const std::string& flat, const Geometry& g) {
  std::string h(512, '\0');
  h.replace(0, 4, "HDIM");
  put_le(h, 4, flat.size(), 8);
  put_le(h, 12, g.sector_size, 4);
  put_le(h, 16, g.cylinders, 4);
  put_le(h, 20, g.heads, 4);
  put_le(h, 24, g.sectors, 4);
  return h + flat;
}

std::string wrap_v98_hdd(const std::string& flat, const Geometry& g) {
  std::string h(220, '\0');
  h.replace(0, 8, std::string("VHD1.00\0", 8));
  h.replace(8, 8, "kanatune");
  put_le(h, 0x8C, flat.size() >> 20, 2);
  put_le(h, 0x8E, g.sector_size, 2);
  h[0x90] = static_cast<char>(g.sectors);
  h[0x91] = static_cast<char>(g.heads);
  put_le(h, 0x92, g.cylinders, 2);
  put_le(h, 0x94, flat.size() / g.sector_size, 4);
  return h + flat;
}

// --- Dynamic VHD, big-endian: the footer's copy at 0, the dynamic header at
// 512, the block table at 1536, the blocks, the footer. A block of zeros
// is left unallocated; in one allocated, a sector of zeros has its bit
// clear and holds 0xAA in the file, to be read as zero all the same.
std::string vhd_footer(uint64_t size) {
  std::string f(512, '\0');
  f.replace(0, 8, "conectix");
  put_be(f, 8, 2, 4);            // features
  put_be(f, 12, 0x00010000, 4);  // version
  put_be(f, 16, 512, 8);         // the dynamic header
  f.replace(28, 4, "ktun");
  put_be(f, 40, size, 8);
  put_be(f, 48, size, 8);
  put_be(f, 56, (1024u << 16) | (16u << 8) | 63u, 4);
  put_be(f, 60, 3, 4);  // dynamic
  uint32_t sum = 0;
  for (unsigned char c : f) sum += c;
  put_be(f, 64, ~sum, 4);
  return f;
}

std::string wrap_vhd(const std::string& flat, const WrapOptions& o) {
  const uint64_t block = o.vhd_block;
  const uint64_t blocks = (flat.size() + block - 1) / block;
  const std::string footer = vhd_footer(flat.size());
  std::string out = footer;
  std::string dyn(1024, '\0');
  dyn.replace(0, 8, "cxsparse");
  put_be(dyn, 8, ~uint64_t{0}, 8);
  put_be(dyn, 16, 1536, 8);
  put_be(dyn, 24, 0x00010000, 4);
  put_be(dyn, 28, blocks, 4);
  put_be(dyn, 32, block, 4);
  uint32_t sum = 0;
  for (unsigned char c : dyn) sum += c;
  put_be(dyn, 36, ~sum, 4);
  out += dyn;
  std::string table((blocks * 4 + 511) / 512 * 512, static_cast<char>(0xFF));
  const size_t bitmap_bytes = (block / 512 / 8 + 511) / 512 * 512;
  std::string blocks_bytes;
  const size_t first_block = out.size() + table.size();
  for (uint64_t b = 0; b < blocks; ++b) {
    std::string data = flat.substr(b * block, block);
    data.resize(block, '\0');
    if (uniform(data) && data[0] == '\0') continue;
    put_be(table, b * 4, (first_block + blocks_bytes.size()) / 512, 4);
    std::string bitmap(bitmap_bytes, '\0');
    for (size_t s = 0; s < block / 512; ++s) {
      std::string sector = data.substr(s * 512, 512);
      if (uniform(sector) && sector[0] == '\0') {
        data.replace(s * 512, 512, std::string(512, static_cast<char>(0xAA)));
      } else {
        bitmap[s / 8] = static_cast<char>(bitmap[s / 8] | (0x80 >> (s % 8)));
      }
    }
    blocks_bytes += bitmap + data;
  }
  return out + table + blocks_bytes + footer;
}

std::string unwrap_vhd(const std::string& img) {
  if (img.size() < 512 || img.compare(img.size() - 512, 8, "conectix") != 0) return {};
  const std::string footer = img.substr(img.size() - 512);
  const uint64_t size = get_be(footer, 48, 8);
  const size_t dyn = get_be(footer, 16, 8);
  const size_t table = get_be(img, dyn + 16, 8);
  const uint64_t block = get_be(img, dyn + 32, 4);
  const size_t bitmap_bytes = (block / 512 / 8 + 511) / 512 * 512;
  std::string flat(size, '\0');
  for (uint64_t b = 0; b * block < size; ++b) {
    const uint32_t sector = static_cast<uint32_t>(get_be(img, table + b * 4, 4));
    if (sector == 0xFFFFFFFFu) continue;
    const size_t at = size_t{sector} * 512;
    for (size_t s = 0; s < block / 512 && b * block + s * 512 < size; ++s) {
      if ((static_cast<uint8_t>(img[at + s / 8]) & (0x80 >> (s % 8))) == 0) continue;
      flat.replace(b * block + s * 512, 512, img.substr(at + bitmap_bytes + s * 512, 512));
    }
  }
  return flat;
}

}  // namespace

std::string wrap_disk(Container c, const std::string& flat, const Geometry& g, const WrapOptions& o) {
  switch (c) {
    case Container::nfd_r0: return wrap_nfd_r0(flat, g, o);
    case Container::nfd_r1: return wrap_nfd_r1(flat, g, o);
    case Container::v98_fdd: return wrap_v98_fdd(flat, g, o);
    case Container::dcp: return wrap_tracks(flat, g, o, false);
    case Container::dim: return wrap_tracks(flat, g, o, true);
    case Container::dip: {
      std::string h(256, '\0');
      h[0] = 0x01;
      h[1] = 0x08;
      return h + flat;
    }
    case Container::slh: return wrap_slh(flat, g);
    case Container::v98_hdd: return wrap_v98_hdd(flat, g);
    case Container::vhd_dynamic: return wrap_vhd(flat, o);
  }
  return {};
}

std::string unwrap_disk(Container c, const std::string& image, const Geometry& g) {
  switch (c) {
    case Container::nfd_r0: return unwrap_nfd_r0(image, g);
    case Container::nfd_r1: return unwrap_nfd_r1(image, g);
    case Container::v98_fdd: return unwrap_v98_fdd(image, g);
    case Container::dcp: return unwrap_tracks(image, g, false);
    case Container::dim: return unwrap_tracks(image, g, true);
    case Container::dip: return image.substr(256);
    case Container::slh: return image.substr(512);
    case Container::v98_hdd: return image.substr(220);
    case Container::vhd_dynamic: return unwrap_vhd(image);
  }
  return {};
}
