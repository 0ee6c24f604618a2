#include "dos/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/dos_error.h"
#include "dos/file_system.h"
#include "dos/host_directory.h"
#include "dos/host_user.h"

namespace {

FileSystem& fs() { return file_system(); }

// The layout, all numbers little-endian 64-bit:
//   "KTJOURN2", device, inode, old size, new size, record count,
//   each record: offset, old length, new length, what it keeps (Undo: 0
//   old and new, 1 old, 2 nothing), its old bytes, then its new bytes, or
//   the FNV-1a digest of its new bytes in each 512-byte sector of the file
//   it reaches, or nothing;
//   checksum (FNV-1a over everything before it), "KTJWHOLE".
// A "KTJOURN1" journal, as earlier versions left it, has records of
// offset, old length, new length, old bytes, new bytes: it is rolled back
// all the same.
constexpr char kHead[8] = {'K', 'T', 'J', 'O', 'U', 'R', 'N', '2'};
constexpr char kHeadFirst[8] = {'K', 'T', 'J', 'O', 'U', 'R', 'N', '1'};
constexpr char kTail[8] = {'K', 'T', 'J', 'W', 'H', 'O', 'L', 'E'};
constexpr size_t kHeaderSize = 8 + 5 * 8;
constexpr size_t kRecordHeader = 4 * 8;
constexpr size_t kRecordHeaderFirst = 3 * 8;
constexpr uint64_t kSector = 512;
constexpr size_t kTrailerSize = 8 + 8;
constexpr size_t kChunk = 64 * 1024;

// One chunk each of the journal's old bytes, its new bytes and the file.
unsigned char chunk_old[kChunk];
unsigned char chunk_new[kChunk];
unsigned char chunk_file[kChunk];
unsigned char chunk_out[kChunk];

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

uint64_t fnv(uint64_t h, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * kFnvPrime;
  return h;
}

void put64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t get64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// A failed write's reason, EIO where the call gave none.
int errno_or_eio(int code) { return code ? code : EIO; }

bool write_all(int fd, const void* buffer, size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (count > 0) {
    const ssize_t n = fs().write(fd, in, count);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    in += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool read_exact(int fd, void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    const ssize_t n = fs().read(fd, out, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool read_at(int fd, uint64_t at, void* buffer, size_t count) {
  return at <= static_cast<uint64_t>(INT64_MAX) &&
         fs().seek(fd, static_cast<off_t>(at)) == static_cast<off_t>(at) && read_exact(fd, buffer, count);
}

bool write_at(int fd, uint64_t at, const void* buffer, size_t count) {
  return at <= static_cast<uint64_t>(INT64_MAX) &&
         fs().seek(fd, static_cast<off_t>(at)) == static_cast<off_t>(at) && write_all(fd, buffer, count);
}

std::string parent_of(const std::string& path) {
  const size_t slash = host_last_separator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A directory whose file system cannot flush directories (EINVAL) gives
// nothing better; any other failure is one.
bool sync_directory(const std::string& dir) {
  const int fd = fs().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool synced = fs().sync(fd) == 0 || errno == EINVAL;
  fs().close(fd);
  return synced;
}

struct Record {
  uint64_t at;
  uint64_t old_length;  // what the old file held of the range, as kept
  uint64_t new_length;
  Undo undo;
  const unsigned char* bytes;
};

// The 512-byte sectors of the file that [at, at + length) reaches.
uint64_t sectors_of(uint64_t at, uint64_t length) {
  return length == 0 ? 0 : (at + length - 1) / kSector - at / kSector + 1;
}

// What follows a record's old bytes in the journal.
uint64_t kept_new_length(const Record& r) {
  switch (r.undo) {
    case Undo::old_and_new: return r.new_length;
    case Undo::old: return sectors_of(r.at, r.new_length) * 8;
    case Undo::nothing: break;
  }
  return 0;
}

// The part of the sector s that [at, end) holds.
uint64_t sector_begin(uint64_t s, uint64_t at) { return std::max(s * kSector, at); }
uint64_t sector_end(uint64_t s, uint64_t end) { return std::min((s + 1) * kSector, end); }

// The journal as it is written: buffered, with its running checksum.
struct JournalOut {
  int fd;
  uint64_t sum = kFnvBasis;
  size_t used = 0;
  bool failed = false;

  void put(const void* bytes, size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    sum = fnv(sum, p, n);
    while (n > 0 && !failed) {
      const size_t take = std::min(kChunk - used, n);
      std::memcpy(chunk_out + used, p, take);
      used += take;
      p += take;
      n -= take;
      if (used == kChunk) flush();
    }
  }
  void flush() {
    if (!failed && used > 0 && !write_all(fd, chunk_out, used)) failed = true;
    used = 0;
  }
};

bool write_journal(int journal, int target, const struct stat& st, uint64_t new_size,
                   const std::vector<Record>& records) {
  JournalOut out{journal};
  unsigned char head[kHeaderSize];
  std::memcpy(head, kHead, 8);
  put64(head + 8, static_cast<uint64_t>(st.st_dev));
  put64(head + 16, static_cast<uint64_t>(st.st_ino));
  put64(head + 24, static_cast<uint64_t>(st.st_size));
  put64(head + 32, new_size);
  put64(head + 40, records.size());
  out.put(head, sizeof head);
  for (const Record& r : records) {
    unsigned char rh[kRecordHeader];
    put64(rh, r.at);
    put64(rh + 8, r.old_length);
    put64(rh + 16, r.new_length);
    put64(rh + 24, static_cast<uint64_t>(r.undo));
    out.put(rh, sizeof rh);
    for (uint64_t done = 0; done < r.old_length && !out.failed;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, r.old_length - done));
      if (!read_at(target, r.at + done, chunk_old, n)) return false;
      out.put(chunk_old, n);
      done += n;
    }
    if (r.undo == Undo::old_and_new && r.new_length > 0) out.put(r.bytes, static_cast<size_t>(r.new_length));
    if (r.undo == Undo::old) {
      const uint64_t end = r.at + r.new_length;
      for (uint64_t s = r.at / kSector; s * kSector < end && !out.failed; ++s) {
        const uint64_t a = sector_begin(s, r.at), b = sector_end(s, end);
        unsigned char digest[8];
        put64(digest, fnv(kFnvBasis, r.bytes + (a - r.at), static_cast<size_t>(b - a)));
        out.put(digest, sizeof digest);
      }
    }
  }
  unsigned char tail[kTrailerSize];
  put64(tail, out.sum);
  std::memcpy(tail + 8, kTail, 8);
  out.put(tail, sizeof tail);
  out.flush();
  return !out.failed && fs().sync(journal) == 0;
}

// The records of a write: each range with what the old file held of it,
// and the old bytes past the new end, which the new size cuts off.
std::vector<Record> records_of(const WriteRange* ranges, size_t count, uint64_t old_size, uint64_t new_size) {
  std::vector<Record> records;
  records.reserve(count + 1);
  for (size_t i = 0; i < count; ++i) {
    const WriteRange& r = ranges[i];
    const uint64_t old_length = r.at >= old_size || r.undo == Undo::nothing
                                    ? 0
                                    : std::min<uint64_t>(r.size, old_size - r.at);
    records.push_back(Record{r.at, old_length, r.size, r.undo, static_cast<const unsigned char*>(r.bytes)});
  }
  if (new_size < old_size) {
    records.push_back(Record{new_size, old_size - new_size, 0, Undo::old_and_new, nullptr});
  }
  return records;
}

bool write_ranges(int fd, const WriteRange* ranges, size_t count, int64_t new_size) {
  for (size_t i = 0; i < count; ++i) {
    if (!write_at(fd, ranges[i].at, ranges[i].bytes, ranges[i].size)) return false;
  }
  if (new_size != kKeepSize && fs().truncate(fd, static_cast<off_t>(new_size)) != 0) return false;
  return fs().sync(fd) == 0;
}

// What a journal says, once it is found whole.
struct JournalHead {
  uint64_t dev, ino, old_size, new_size, count;
  bool first_layout;  // KTJOURN1: no Undo in its records, each keeps old and new
  size_t record_header() const { return first_layout ? kRecordHeaderFirst : kRecordHeader; }
};

Record record_at(const JournalHead& head, const unsigned char* rh) {
  const uint64_t undo = head.first_layout ? 0 : get64(rh + 24);
  return Record{get64(rh), get64(rh + 8), get64(rh + 16), undo <= 2 ? static_cast<Undo>(undo) : Undo::nothing,
                nullptr};
}

enum class Wholeness { whole, broken, unreadable };

// Whole: every record within the file, the trailer in place, the checksum
// right. A journal that cannot be read is neither whole nor known to be
// broken. Reads the journal from its start.
Wholeness journal_whole(int journal, uint64_t size, JournalHead* head) {
  if (size < kHeaderSize + kTrailerSize) return Wholeness::broken;
  unsigned char h[kHeaderSize];
  if (!read_at(journal, 0, h, sizeof h)) return Wholeness::unreadable;
  const bool first_layout = std::memcmp(h, kHeadFirst, 8) == 0;
  if (std::memcmp(h, kHead, 8) != 0 && !first_layout) return Wholeness::broken;
  *head = JournalHead{get64(h + 8), get64(h + 16), get64(h + 24), get64(h + 32), get64(h + 40), first_layout};
  const uint64_t body_end = size - kTrailerSize;
  const size_t header = head->record_header();
  uint64_t at = kHeaderSize;
  for (uint64_t i = 0; i < head->count; ++i) {
    unsigned char rh[kRecordHeader];
    if (at + header > body_end) return Wholeness::broken;
    if (!read_at(journal, at, rh, header)) return Wholeness::unreadable;
    const Record r = record_at(*head, rh);
    if (!first_layout && get64(rh + 24) > 2) return Wholeness::broken;
    // Only what a write makes: nothing kept of a range that keeps nothing,
    // no more old bytes than new ones where the new are a digest.
    if (r.undo == Undo::nothing && r.old_length != 0) return Wholeness::broken;
    if (r.undo == Undo::old && r.old_length > r.new_length) return Wholeness::broken;
    if (r.old_length > body_end || r.at + r.new_length < r.at) return Wholeness::broken;
    if (r.undo == Undo::old_and_new && r.new_length > body_end) return Wholeness::broken;
    const uint64_t kept = kept_new_length(r);
    if (kept > body_end) return Wholeness::broken;
    at += header + r.old_length + kept;
    if (at > body_end) return Wholeness::broken;
  }
  if (at != body_end) return Wholeness::broken;
  unsigned char t[kTrailerSize];
  if (!read_at(journal, body_end, t, sizeof t)) return Wholeness::unreadable;
  if (std::memcmp(t + 8, kTail, 8) != 0) return Wholeness::broken;
  uint64_t sum = kFnvBasis;
  if (fs().seek(journal, 0) != 0) return Wholeness::unreadable;
  for (uint64_t done = 0; done < body_end;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, body_end - done));
    if (!read_exact(journal, chunk_old, n)) return Wholeness::unreadable;
    sum = fnv(sum, chunk_old, n);
    done += n;
  }
  return sum == get64(t) ? Wholeness::whole : Wholeness::broken;
}

// Calls visit(record header, position of its old bytes) for each record.
template <typename Visit>
bool each_record(int journal, const JournalHead& head, Visit visit) {
  uint64_t at = kHeaderSize;
  const size_t header = head.record_header();
  for (uint64_t i = 0; i < head.count; ++i) {
    unsigned char rh[kRecordHeader];
    if (!read_at(journal, at, rh, header)) return false;
    const Record r = record_at(head, rh);
    if (!visit(r, at + header)) return false;
    at += header + r.old_length + kept_new_length(r);
  }
  return true;
}

// A record whose new bytes the journal keeps as digests: each sector it
// reaches, up to the file's size, holds its old bytes (or lies past the
// old end) or bytes of the new sector's digest.
bool sectors_old_or_new(int journal, int target, const JournalHead& head, const Record& r, uint64_t old_at,
                        uint64_t file_size) {
  const uint64_t end = r.at + r.new_length;
  const uint64_t digests_at = old_at + r.old_length;
  for (uint64_t p = r.at; p < end && p < file_size;) {
    const uint64_t q = std::min(end, p - p % kSector + kChunk);
    const uint64_t present = std::min(q, file_size);
    const uint64_t old_end = std::min(present, r.at + r.old_length);
    const uint64_t first = p / kSector, last = (q - 1) / kSector;
    if (!read_at(target, p, chunk_file, static_cast<size_t>(present - p))) return false;
    if (old_end > p && !read_at(journal, old_at + (p - r.at), chunk_old, static_cast<size_t>(old_end - p))) {
      return false;
    }
    if (!read_at(journal, digests_at + (first - r.at / kSector) * 8, chunk_new,
                 static_cast<size_t>(last - first + 1) * 8)) {
      return false;
    }
    for (uint64_t s = first; s <= last; ++s) {
      const uint64_t a = sector_begin(s, p), b = sector_end(s, q);
      bool old = true;
      for (uint64_t pos = a; pos < std::min(b, present) && old; ++pos) {
        old = (pos < old_end && chunk_file[pos - p] == chunk_old[pos - p]) || pos >= head.old_size;
      }
      const bool fresh = b <= present && fnv(kFnvBasis, chunk_file + (a - p), static_cast<size_t>(b - a)) ==
                                             get64(chunk_new + (s - first) * 8);
      if (!old && !fresh) return false;
    }
    p = q;
  }
  return true;
}

// Every byte the journal covers, up to the file's size, holds its old
// value, its new one, or lies past the old end (which rolling back cuts).
bool bytes_old_or_new(int journal, int target, const JournalHead& head, uint64_t file_size) {
  return each_record(journal, head, [&](const Record& r, uint64_t old_at) {
    if (r.undo == Undo::nothing) return true;  // free before: anything goes
    if (r.undo == Undo::old) return sectors_old_or_new(journal, target, head, r, old_at, file_size);
    const uint64_t span = std::max(r.old_length, r.new_length);
    if (r.at + span < r.at) return false;
    if (r.at >= file_size) return true;
    const uint64_t upto = std::min(span, file_size - r.at);
    for (uint64_t done = 0; done < upto;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, upto - done));
      if (!read_at(target, r.at + done, chunk_file, n)) return false;
      const size_t old_n =
          done < r.old_length ? static_cast<size_t>(std::min<uint64_t>(n, r.old_length - done)) : 0;
      const size_t new_n =
          done < r.new_length ? static_cast<size_t>(std::min<uint64_t>(n, r.new_length - done)) : 0;
      if (old_n && !read_at(journal, old_at + done, chunk_old, old_n)) return false;
      if (new_n && !read_at(journal, old_at + r.old_length + done, chunk_new, new_n)) return false;
      for (size_t k = 0; k < n; ++k) {
        const uint64_t pos = r.at + done + k;
        const bool ok = (k < old_n && chunk_file[k] == chunk_old[k]) ||
                        (k < new_n && chunk_file[k] == chunk_new[k]) || pos >= head.old_size;
        if (!ok) return false;
      }
      done += n;
    }
    return true;
  });
}

// Puts the old bytes back where they are not already (a write that failed
// may fail again: under a file-size limit, say) and the old size.
bool roll_back(int journal, int target, const JournalHead& head, uint64_t file_size) {
  const bool restored = each_record(journal, head, [&](const Record& r, uint64_t old_at) {
    for (uint64_t done = 0; done < r.old_length;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, r.old_length - done));
      if (!read_at(journal, old_at + done, chunk_old, n)) return false;
      const bool there = r.at + done + n <= file_size && read_at(target, r.at + done, chunk_file, n) &&
                         std::memcmp(chunk_file, chunk_old, n) == 0;
      if (!there && !write_at(target, r.at + done, chunk_old, n)) return false;
      done += n;
    }
    return true;
  });
  if (!restored || head.old_size > static_cast<uint64_t>(INT64_MAX)) return false;
  struct stat st;
  if (fs().fstat(target, &st) != 0) return false;
  if (static_cast<uint64_t>(st.st_size) != head.old_size &&
      fs().truncate(target, static_cast<off_t>(head.old_size)) != 0) {
    return false;
  }
  return fs().sync(target) == 0;
}

bool remove_journal(const std::string& path, const std::string& dir) {
  if (fs().unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  sync_directory(dir);
  return true;
}

// Nobody but this user or the file's owner made it, and nobody else can
// change it.
bool trusted(const struct stat& j, const struct stat& target) {
  return S_ISREG(j.st_mode) && (j.st_uid == geteuid() || j.st_uid == target.st_uid) &&
         (j.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The mark on a file written in place: it names the journal, so that the
// file opened by any other name (a hard link) finds it. Its device and
// inode say which file it was put on: a copy of the file that took the
// mark along (cp -a, rsync -X, tar --xattrs) is not that file.
constexpr char kMark[] = "user.kanatune.journal";
constexpr char kMarkHead[8] = {'K', 'T', 'J', 'M', 'A', 'R', 'K', '1'};

enum class MarkState { none, ours, copied, unreadable };

MarkState read_mark(int fd, const struct stat& target, std::string* journal) {
  char value[8 + 16 + 4096];
  const ssize_t n = fs().fgetxattr(fd, kMark, value, sizeof value);
  if (n < 0) {
    // No mark, none kept here, or not to be read by this user (nor then
    // the file, whose own open says so).
    const bool none = errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EACCES || errno == EPERM;
    return none ? MarkState::none : MarkState::unreadable;
  }
  const auto* v = reinterpret_cast<const unsigned char*>(value);
  if (n <= 24 || std::memcmp(value, kMarkHead, 8) != 0) return MarkState::copied;
  journal->assign(value + 24, static_cast<size_t>(n - 24));
  const bool same = get64(v + 8) == static_cast<uint64_t>(target.st_dev) &&
                    get64(v + 16) == static_cast<uint64_t>(target.st_ino) && host_path_is_absolute(*journal);
  return same ? MarkState::ours : MarkState::copied;
}

// Puts the mark on the file and makes it durable; false where the file
// system keeps no such mark, or will not take it.
bool set_mark(int fd, const struct stat& target, const std::string& journal) {
  std::string value(kMarkHead, 8);
  unsigned char numbers[16];
  put64(numbers, static_cast<uint64_t>(target.st_dev));
  put64(numbers + 8, static_cast<uint64_t>(target.st_ino));
  value.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
  value += journal;
  if (fs().fsetxattr(fd, kMark, value.data(), value.size()) != 0) return false;
  if (fs().sync(fd) == 0) return true;
  fs().fremovexattr(fd, kMark);  // not to be trusted to outlive a crash: none at all
  return false;
}

void remove_mark(int fd) { fs().fremovexattr(fd, kMark); }

std::string absolute(const std::string& path) {
  if (host_path_is_absolute(path)) return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

bool in_place_with_links = false;
JournalKept kept_journal;
// Journals rolled back that could not be removed: left alone from then on
// (the file is old again), each told once.
std::vector<std::string> settled;
std::vector<std::string> settled_untold;

bool keep(JournalTrouble trouble, const std::string& path, uid_t owner = static_cast<uid_t>(-1)) {
  try {
    kept_journal = JournalKept{trouble, path, host_user_name(owner)};
  } catch (const std::bad_alloc&) {
    kept_journal.trouble = trouble;  // the text alone
  }
  return false;
}

bool is_settled(const std::string& path) {
  return std::find(settled.begin(), settled.end(), path) != settled.end();
}

}  // namespace

const JournalKept& journal_kept() { return kept_journal; }

const char* journal_trouble_text(JournalTrouble trouble) {
  switch (trouble) {
    case JournalTrouble::not_a_file: return N_("the name of the file's journal is taken by something that is no file");
    case JournalTrouble::other_owner: return N_("a journal of an unfinished write belongs to another user");
    case JournalTrouble::others_may_write: return N_("a journal of an unfinished write may be changed by others");
    case JournalTrouble::other_file: return N_("a journal of an unfinished write is of another file (a copy?)");
    case JournalTrouble::foreign_bytes: return N_("the file has changed since the journal of its unfinished write was made");
    case JournalTrouble::unreadable: return N_("a journal of an unfinished write cannot be read");
    case JournalTrouble::not_rolled_back: return N_("the file cannot be given back the old bytes its journal holds");
    case JournalTrouble::not_removed: return N_("a journal rolled back cannot be removed");
    case JournalTrouble::copied_mark:
      return N_("the file carries the journal mark of another file, copied along with it");
    case JournalTrouble::none: break;
  }
  return N_("a journal of an unfinished write beside the file cannot be trusted or rolled back");
}

std::vector<std::string> take_unremoved_journals() {
  std::vector<std::string> told;
  told.swap(settled_untold);
  return told;
}

void allow_in_place_with_links(bool allowed) { in_place_with_links = allowed; }

void forget_settled_journals() {
  settled.clear();
  settled_untold.clear();
  kept_journal = JournalKept{};
}

std::string journal_path(const std::string& host_path) {
  const size_t slash = host_last_separator(host_path);
  const std::string dir = slash == std::string::npos ? std::string() : host_path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  if (name.size() > 200) name.resize(200);  // room for the marks within a name's 255 bytes
  return dir + "." + name + ".kanatune-journal";
}

bool journal_present(const std::string& host_path) {
  const std::string path = journal_path(host_path);
  if (is_settled(absolute(path))) return false;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool journal_marked(int fd, const struct stat& target) {
  std::string journal;
  return read_mark(fd, target, &journal) != MarkState::none && !is_settled(journal);
}

namespace {

// checked: the file's bytes are first checked against the journal's; a
// writer that has just failed, holding the lock throughout, knows them to
// be its own, torn where a call stopped short.
bool recover(int fd, const std::string& host_path, bool checked) {
  struct stat target;
  if (fs().fstat(fd, &target) != 0) return keep(JournalTrouble::unreadable, journal_path(host_path));
  // The mark first: it finds the journal whatever name the file was opened by.
  std::string marked;
  const MarkState mark = read_mark(fd, target, &marked);
  if (mark == MarkState::copied) return keep(JournalTrouble::copied_mark, host_path);
  if (mark == MarkState::unreadable) return keep(JournalTrouble::unreadable, host_path);
  std::string path = mark == MarkState::ours ? marked : journal_path(host_path);
  struct stat before;
  if (mark == MarkState::ours && lstat(path.c_str(), &before) != 0 && errno == ENOENT) {
    // A write that finished, or was rolled back, before its mark went:
    // what may stand beside this name is all there is.
    remove_mark(fd);
    path = journal_path(host_path);
  }
  const std::string dir = parent_of(path);
  if (is_settled(absolute(path))) return true;
  if (lstat(path.c_str(), &before) != 0) return errno == ENOENT || keep(JournalTrouble::unreadable, path);
  if (!S_ISREG(before.st_mode)) return keep(JournalTrouble::not_a_file, path, before.st_uid);
  if (before.st_uid != geteuid() && before.st_uid != target.st_uid) {
    return keep(JournalTrouble::other_owner, path, before.st_uid);
  }
  if ((before.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return keep(JournalTrouble::others_may_write, path, before.st_uid);
  }
  const int journal = fs().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (journal < 0) return keep(JournalTrouble::unreadable, path, before.st_uid);
  struct stat st;
  JournalTrouble trouble = JournalTrouble::unreadable;
  bool rolled_back = false;
  JournalHead head{};
  if (fs().fstat(journal, &st) == 0 && trusted(st, target) && st.st_dev == before.st_dev &&
      st.st_ino == before.st_ino) {
    const Wholeness whole = journal_whole(journal, static_cast<uint64_t>(st.st_size), &head);
    if (whole == Wholeness::broken) {
      rolled_back = true;  // the file was never touched
    } else if (whole == Wholeness::whole) {
      const uint64_t size = static_cast<uint64_t>(target.st_size);
      const bool same_file = head.dev == static_cast<uint64_t>(target.st_dev) &&
                             head.ino == static_cast<uint64_t>(target.st_ino);
      const bool size_between = size >= std::min(head.old_size, head.new_size) &&
                                size <= std::max(head.old_size, head.new_size);
      if (!same_file) {
        trouble = JournalTrouble::other_file;
      } else if (!size_between || (checked && !bytes_old_or_new(journal, fd, head, size))) {
        trouble = JournalTrouble::foreign_bytes;
      } else if (roll_back(journal, fd, head, size)) {
        rolled_back = true;
      } else {
        trouble = JournalTrouble::not_rolled_back;
      }
    }
  }
  fs().close(journal);
  if (!rolled_back) return keep(trouble, path, st.st_uid);
  if (!remove_journal(path, dir)) {
    // Some other failure may pass: the open fails, and the next one tries again.
    if (errno != EACCES && errno != EPERM && errno != EROFS) return keep(JournalTrouble::not_removed, path, st.st_uid);
    // A folder that takes no change: the file is whole and old again, and
    // the journal is told of, once, and left alone.
    try {
      settled.push_back(absolute(path));
      settled_untold.push_back(absolute(path));
    } catch (const std::bad_alloc&) {
      return keep(JournalTrouble::not_removed, path, st.st_uid);
    }
  }
  if (mark == MarkState::ours) remove_mark(fd);
  return true;
}

}  // namespace

bool journal_recover(int fd, const std::string& host_path) { return recover(fd, host_path, true); }

bool journal_write(int fd, const std::string& host_path, const WriteRange* given, size_t given_count,
                   int64_t new_size) {
  struct stat st;
  if (fs().fstat(fd, &st) != 0 || st.st_size < 0 || new_size < kKeepSize) return dos_fail(errno ? errno : EINVAL);
  const uint64_t old_size = static_cast<uint64_t>(st.st_size);
  // What lies past the new size is cut off: it is not written, and every
  // byte the journal covers then has one old and at most one new value.
  std::vector<WriteRange> clipped;
  for (size_t i = 0; i < given_count; ++i) {
    WriteRange r = given[i];
    if (new_size != kKeepSize) {
      const uint64_t limit = static_cast<uint64_t>(new_size);
      r.size = r.at >= limit ? 0 : static_cast<size_t>(std::min<uint64_t>(r.size, limit - r.at));
    }
    if (r.size > 0) clipped.push_back(r);
  }
  const WriteRange* ranges = clipped.data();
  const size_t count = clipped.size();
  uint64_t end = old_size;
  for (size_t i = 0; i < count; ++i) end = std::max<uint64_t>(end, ranges[i].at + ranges[i].size);
  const uint64_t final_size = new_size == kKeepSize ? end : static_cast<uint64_t>(new_size);

  const std::string path = journal_path(host_path);
  const std::string dir = parent_of(host_path);
  const std::vector<Record> records = records_of(ranges, count, old_size, final_size);
  // The mark goes on before the journal is there, so that no journal is
  // ever hot unmarked; without it, the file's other names would not find
  // the journal, and such a file is not written in place unless allowed.
  const bool marked = set_mark(fd, st, absolute(path));
  if (!marked && st.st_nlink > 1 && !in_place_with_links) return dos_fail(DOS_ERROR_LINKS);
  // Without a journal nothing is written: what could not be rolled back
  // after a crash, or a second failure, is never begun.
  const int journal = fs().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (journal < 0) {
    const int reason = errno;
    if (marked) remove_mark(fd);
    return dos_fail(errno_or_eio(reason));
  }
  const bool kept = write_journal(journal, fd, st, final_size, records);
  const int journal_errno = errno;
  fs().close(journal);
  if (!kept || !sync_directory(dir)) {
    const int reason = kept ? errno : journal_errno;
    fs().unlink(path.c_str());
    if (marked) remove_mark(fd);
    return dos_fail(errno_or_eio(reason));
  }
  // From here the journal can bring the old bytes back.
  if (write_ranges(fd, ranges, count, new_size) && fs().unlink(path.c_str()) == 0) {
    // The mark goes once the journal is gone for good.
    if (sync_directory(dir) && marked) remove_mark(fd);
    return true;
  }
  const int reason = errno;
  recover(fd, host_path, false);
  return dos_fail(errno_or_eio(reason));
}
