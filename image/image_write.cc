#include "image/image_write.h"

#include <cerrno>
#include <iterator>
#include <map>
#include <new>
#include <utility>

#include "dos/dos_error.h"
#include "dos/host_file.h"
#include "dos/journal.h"

namespace {

struct Piece {
  std::string bytes;
  Undo undo;
  std::string_view view = {};
  bool viewed = false;
};

std::string_view piece_bytes(const Piece& p) { return p.viewed ? p.view : std::string_view(p.bytes); }

// Bytes [from, from + count) of a piece, viewed where the piece is.
Piece part_of(const Piece& p, size_t from, size_t count = std::string_view::npos) {
  if (p.viewed) return Piece{{}, p.undo, p.view.substr(from, count), true};
  return Piece{p.bytes.substr(from, count), p.undo};
}

// The ranges made disjoint, in the order of the file: the journal holds one
// old and one new value for each byte, and a later write of a byte wins.
std::map<uint64_t, Piece> disjoint(std::vector<ImageRange> ranges) {
  std::map<uint64_t, Piece> out;
  for (ImageRange& r : ranges) {
    const size_t size = range_bytes(r).size();
    if (size == 0) continue;
    const uint64_t begin = r.at, end = r.at + size;
    auto it = out.lower_bound(begin);
    if (it != out.begin()) {
      const auto before = std::prev(it);
      if (before->first + piece_bytes(before->second).size() > begin) it = before;
    }
    while (it != out.end() && it->first < end) {
      const uint64_t at = it->first;
      const Piece piece = std::move(it->second);
      const size_t length = piece_bytes(piece).size();
      it = out.erase(it);
      if (at < begin) out.emplace(at, part_of(piece, 0, static_cast<size_t>(begin - at)));
      if (at + length > end) {
        it = out.emplace(end, part_of(piece, static_cast<size_t>(end - at))).first;
        break;
      }
    }
    out.emplace(begin, Piece{std::move(r.bytes), r.undo, r.view, r.viewed});
  }
  return out;
}

}  // namespace

bool write_ranges_all_or_nothing(int fd, std::vector<ImageRange> ranges) try {
  std::map<uint64_t, Piece> pieces = disjoint(std::move(ranges));
  // Pieces that meet and are undone alike go as one: a file's clusters in
  // a row are one write, and one record of the journal. A viewed piece
  // stays apart: joining it would copy it.
  for (auto it = pieces.begin(); it != pieces.end();) {
    const auto next = std::next(it);
    if (next != pieces.end() && !it->second.viewed && !next->second.viewed &&
        it->first + it->second.bytes.size() == next->first && it->second.undo == next->second.undo) {
      it->second.bytes += next->second.bytes;
      pieces.erase(next);
    } else {
      it = next;
    }
  }
  std::vector<WriteRange> list;
  list.reserve(pieces.size());
  for (const auto& [at, piece] : pieces) {
    const std::string_view bytes = piece_bytes(piece);
    list.push_back(WriteRange{at, bytes.data(), bytes.size(), piece.undo});
  }
  return host_write_ranges(fd, list.data(), list.size());
} catch (const std::bad_alloc&) {
  dos_fail(ENOMEM);
  return false;
}
