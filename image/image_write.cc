#include "image/image_write.h"

#include <cerrno>
#include <iterator>
#include <map>
#include <new>

#include "dos/dos_error.h"
#include "dos/host_file.h"
#include "dos/journal.h"

namespace {

// The ranges made disjoint, in the order of the file: the journal holds one
// old and one new value for each byte, and a later write of a byte wins.
std::map<uint64_t, std::string> disjoint(const std::vector<ImageRange>& ranges) {
  std::map<uint64_t, std::string> out;
  for (const ImageRange& r : ranges) {
    if (r.bytes.empty()) continue;
    const uint64_t begin = r.at, end = r.at + r.bytes.size();
    auto it = out.lower_bound(begin);
    if (it != out.begin()) {
      const auto before = std::prev(it);
      if (before->first + before->second.size() > begin) it = before;
    }
    while (it != out.end() && it->first < end) {
      const uint64_t at = it->first;
      const std::string bytes = std::move(it->second);
      it = out.erase(it);
      if (at < begin) out.emplace(at, bytes.substr(0, static_cast<size_t>(begin - at)));
      if (at + bytes.size() > end) {
        it = out.emplace(end, bytes.substr(static_cast<size_t>(end - at))).first;
        break;
      }
    }
    out.emplace(begin, r.bytes);
  }
  return out;
}

}  // namespace

bool write_ranges_all_or_nothing(int fd, const std::vector<ImageRange>& ranges) try {
  const std::map<uint64_t, std::string> pieces = disjoint(ranges);
  std::vector<WriteRange> list;
  list.reserve(pieces.size());
  for (const auto& [at, bytes] : pieces) list.push_back(WriteRange{at, bytes.data(), bytes.size()});
  return host_write_ranges(fd, list.data(), list.size());
} catch (const std::bad_alloc&) {
  dos_fail(ENOMEM);
  return false;
}
