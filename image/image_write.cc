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
};

// The ranges made disjoint, in the order of the file: the journal holds one
// old and one new value for each byte, and a later write of a byte wins.
std::map<uint64_t, Piece> disjoint(std::vector<ImageRange> ranges) {
  std::map<uint64_t, Piece> out;
  for (ImageRange& r : ranges) {
    if (r.bytes.empty()) continue;
    const uint64_t begin = r.at, end = r.at + r.bytes.size();
    auto it = out.lower_bound(begin);
    if (it != out.begin()) {
      const auto before = std::prev(it);
      if (before->first + before->second.bytes.size() > begin) it = before;
    }
    while (it != out.end() && it->first < end) {
      const uint64_t at = it->first;
      const Piece piece = std::move(it->second);
      const std::string& bytes = piece.bytes;
      it = out.erase(it);
      if (at < begin) out.emplace(at, Piece{bytes.substr(0, static_cast<size_t>(begin - at)), piece.undo});
      if (at + bytes.size() > end) {
        it = out.emplace(end, Piece{bytes.substr(static_cast<size_t>(end - at)), piece.undo}).first;
        break;
      }
    }
    out.emplace(begin, Piece{std::move(r.bytes), r.undo});
  }
  return out;
}

}  // namespace

bool write_ranges_all_or_nothing(int fd, std::vector<ImageRange> ranges) try {
  std::map<uint64_t, Piece> pieces = disjoint(std::move(ranges));
  // Pieces that meet and are undone alike go as one: a file's clusters in
  // a row are one write, and one record of the journal.
  for (auto it = pieces.begin(); it != pieces.end();) {
    const auto next = std::next(it);
    if (next != pieces.end() && it->first + it->second.bytes.size() == next->first &&
        it->second.undo == next->second.undo) {
      it->second.bytes += next->second.bytes;
      pieces.erase(next);
    } else {
      it = next;
    }
  }
  std::vector<WriteRange> list;
  list.reserve(pieces.size());
  for (const auto& [at, piece] : pieces) {
    list.push_back(WriteRange{at, piece.bytes.data(), piece.bytes.size(), piece.undo});
  }
  return host_write_ranges(fd, list.data(), list.size());
} catch (const std::bad_alloc&) {
  dos_fail(ENOMEM);
  return false;
}
