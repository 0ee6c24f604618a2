#include "image/disk_map.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dos/dos_error.h"

namespace {

constexpr uint64_t kBitmapSector = 512;

uint64_t unit_bytes(const DiskLayout& layout) {
  return layout.map_unit ? layout.map_unit : layout.sector_size;
}

bool bit_set(const std::string& bitmap, uint64_t sector) {
  const uint64_t byte = sector / 8;
  return byte < bitmap.size() && (static_cast<uint8_t>(bitmap[byte]) & (0x80u >> (sector % 8))) != 0;
}

void add_piece(std::vector<DiskPiece>* pieces, DiskPiece p) {
  if (!pieces->empty()) {
    DiskPiece& last = pieces->back();
    if (last.held && p.held && last.at + last.length == p.at) {
      last.length += p.length;
      return;
    }
    if (!last.held && !p.held && last.fill == p.fill) {
      last.length += p.length;
      return;
    }
  }
  pieces->push_back(p);
}

std::string where_of(const DiskLayout& layout, uint64_t unit, uint64_t disk_at) {
  if (unit < layout.unit_chr.size()) {
    const uint32_t chr = layout.unit_chr[unit];
    return "C " + std::to_string(chr >> 16) + " H " + std::to_string((chr >> 8) & 0xFF) + " R " +
           std::to_string(chr & 0xFF);
  }
  const uint64_t ss = layout.sector_size ? layout.sector_size : kBitmapSector;
  return "sector " + std::to_string(disk_at / ss);
}

}  // namespace

std::vector<DiskPiece> disk_pieces(const DiskLayout& layout, uint64_t at, uint64_t length) {
  if (layout.sector_map.empty()) return {DiskPiece{at, length, true, 0}};
  std::vector<DiskPiece> pieces;
  const uint64_t unit = unit_bytes(layout);
  while (length > 0) {
    const uint64_t u = at / unit, into = at % unit;
    const uint64_t n = std::min(length, unit - into);
    const uint64_t entry = u < layout.sector_map.size() ? layout.sector_map[u] : kUnitAbsent;
    const std::string* bitmap =
        u < layout.bitmaps.size() && !layout.bitmaps[u].empty() ? &layout.bitmaps[u] : nullptr;
    if (unit_absent(entry)) {
      add_piece(&pieces, DiskPiece{0, n, false, static_cast<uint8_t>(entry & 0xFF)});
    } else if (!bitmap) {
      add_piece(&pieces, DiskPiece{entry + into, n, true, 0});
    } else {
      for (uint64_t done = 0; done < n;) {
        const uint64_t s = (into + done) / kBitmapSector;
        const uint64_t m = std::min(n - done, (s + 1) * kBitmapSector - (into + done));
        if (bit_set(*bitmap, s)) {
          add_piece(&pieces, DiskPiece{entry + into + done, m, true, 0});
        } else {
          add_piece(&pieces, DiskPiece{0, m, false, 0});
        }
        done += m;
      }
    }
    at += n;
    length -= n;
  }
  return pieces;
}

ImageSource disk_view(const ImageSource& file, const DiskLayout& layout) {
  if (layout.sector_map.empty()) return file;
  ImageSource view;
  view.size = layout.data_end;
  view.read = [file, layout](uint64_t at, void* buffer, size_t count) {
    if (at > layout.data_end || count > layout.data_end - at) return false;
    auto* out = static_cast<char*>(buffer);
    for (const DiskPiece& p : disk_pieces(layout, at, count)) {
      if (!p.held) {
        std::memset(out, p.fill, static_cast<size_t>(p.length));
      } else if (!file.read(p.at, out, static_cast<size_t>(p.length))) {
        return false;
      }
      out += p.length;
    }
    return true;
  };
  return view;
}

bool map_disk_write(const DiskLayout& layout, const std::vector<ImageRange>& disk,
                    std::vector<ImageRange>* file, const char** reason, std::string* where) {
  file->clear();
  if (layout.sector_map.empty()) {
    *file = disk;
    return true;
  }
  const uint64_t unit = unit_bytes(layout);
  std::vector<ImageRange> zeroed, data, tables;
  std::vector<uint64_t> map = layout.sector_map, bitmap_at = layout.bitmap_at;
  std::vector<std::string> bitmaps = layout.bitmaps;
  std::vector<bool> changed(bitmaps.size(), false);
  uint64_t end = (layout.footer_at + kBitmapSector - 1) / kBitmapSector * kBitmapSector;
  for (const ImageRange& r : disk) {
    uint64_t at = r.at, done = 0;
    const std::string_view bytes = range_bytes(r);
    while (done < bytes.size()) {
      const uint64_t u = at / unit, into = at % unit;
      const uint64_t n = std::min<uint64_t>(bytes.size() - done, unit - into);
      uint64_t entry = u < map.size() ? map[u] : kUnitAbsent;
      if (unit_absent(entry) && layout.footer_at != 0 && u < map.size()) {
        // A new block where the footer was, its bitmap all clear, its
        // entry in the table; the footer moves past it.
        bitmap_at[u] = end;
        bitmaps[u].assign(static_cast<size_t>(layout.bitmap_bytes), '\0');
        entry = map[u] = end + layout.bitmap_bytes;
        std::string sector(4, '\0');
        const uint64_t table_entry = end / kBitmapSector;
        for (int i = 0; i < 4; ++i) sector[i] = static_cast<char>((table_entry >> (24 - 8 * i)) & 0xFF);
        tables.push_back(ImageRange{layout.table_at + u * 4, sector});
        tables.push_back(ImageRange{end, bitmaps[u]});
        changed[u] = true;
        end = entry + unit;
      }
      if (unit_absent(entry)) {
        *reason = N_("the image holds no bytes for a sector the write needs");
        *where = where_of(layout, u, at);
        file->clear();
        return false;
      }
      if (std::find(layout.mixed_units.begin(), layout.mixed_units.end(), u) != layout.mixed_units.end()) {
        *reason = N_("a sector the write needs is stored more than once, and the copies differ");
        *where = where_of(layout, u, at);
        file->clear();
        return false;
      }
      const std::string piece(bytes.substr(static_cast<size_t>(done), static_cast<size_t>(n)));
      data.push_back(ImageRange{entry + into, piece, r.undo});
      for (const UnitCopy& c : layout.copies) {
        if (c.unit == u) data.push_back(ImageRange{c.at + into, piece, r.undo});
      }
      // A sector that read as zero for its clear bit holds anything in the
      // file: it is zeroed whole before its bit makes it count.
      if (u < bitmaps.size() && !bitmaps[u].empty()) {
        for (uint64_t s = into / kBitmapSector; s * kBitmapSector < into + n; ++s) {
          if (bit_set(bitmaps[u], s)) continue;
          zeroed.push_back(ImageRange{entry + s * kBitmapSector, std::string(kBitmapSector, '\0')});
          bitmaps[u][static_cast<size_t>(s / 8)] = static_cast<char>(
              static_cast<uint8_t>(bitmaps[u][static_cast<size_t>(s / 8)]) | (0x80u >> (s % 8)));
          changed[u] = true;
        }
      }
      at += n;
      done += n;
    }
  }
  const bool grew = !tables.empty();
  *file = std::move(tables);
  file->insert(file->end(), zeroed.begin(), zeroed.end());
  file->insert(file->end(), data.begin(), data.end());
  for (size_t u = 0; u < changed.size(); ++u) {
    if (!changed[u]) continue;
    const std::string before =
        layout.bitmaps[u].empty() ? std::string(bitmaps[u].size(), '\0') : layout.bitmaps[u];
    size_t first = 0, last = before.size();
    while (first < last && before[first] == bitmaps[u][first]) ++first;
    while (last > first && before[last - 1] == bitmaps[u][last - 1]) --last;
    file->push_back(ImageRange{bitmap_at[u] + first, bitmaps[u].substr(first, last - first)});
  }
  if (grew) {
    file->push_back(ImageRange{end, layout.footer});
  }
  return true;
}

bool disk_writable(const DiskLayout& layout, uint64_t at, uint64_t length) {
  if (layout.sector_map.empty() || length == 0) return true;
  const uint64_t unit = unit_bytes(layout);
  for (uint64_t u = at / unit; u <= (at + length - 1) / unit; ++u) {
    if (u >= layout.sector_map.size()) return false;
    if (unit_absent(layout.sector_map[u]) && layout.footer_at == 0) return false;
    if (std::find(layout.mixed_units.begin(), layout.mixed_units.end(), u) != layout.mixed_units.end()) {
      return false;
    }
  }
  return true;
}
