#include "files/text_stream.h"

// Hints to the system's memory where it takes them (not on Windows).
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "dos/dos_error.h"
#include "files/byte_digest.h"
#include "dos/line_blocks.h"
#include "image/image_file.h"
#include "text/sjis_scan.h"

namespace {

// Reads start small, as most text files are, and double up to the largest.
constexpr size_t kFirstRead = 4096;
constexpr size_t kLargestRead = 128 * 1024;
// Room for the largest read behind what a line carries over (a piece of
// the longest limit, its CR and LF), and a NUL behind that.
constexpr size_t kBufferSize = kLargestRead + kTextLineLimit + 2 + 1;
// Bytes behind the buffer that a look at a whole block may read.
constexpr size_t kBufferSlack = kLineBlockSlack;
// How far ahead of the lines copied read_ahead puts the bytes it reads:
// taking a line out of them writes up to a line and two blocks' slack
// ahead of where it goes.
constexpr size_t kReadAhead = kTextLineLimit + 2 * kLineBlockSlack;

// Removes the CRs from [begin, end) by moving the other bytes towards end;
// returns where they begin now.
char* squeeze_crs(char* begin, char* end) {
  char* out = end;
  for (char* in = end; in > begin;) {
    --in;
    if (*in != '\r') *--out = *in;
  }
  return out;
}

}  // namespace

// Bytes [pos, length) of buffer are read and not yet handed out; they hold
// no byte 0x1A, since reading stops at the first one, but may hold CRs.
struct TextReader {
  int handle = -1;
  char* buffer = nullptr;
  size_t pos = 0;
  size_t length = 0;
  size_t next_read = kFirstRead;
  bool ended = false;
  bool failed = false;
  // The byte that the NUL behind a piece stands on, put back by the next call.
  size_t held_at = 0;
  int held = -1;
  // The room last offered large pages, so that it is offered them once.
  const char* large_room = nullptr;
  size_t large_room_size = 0;
  ByteDigest digest;  // of the bytes read since the open or the rewind, up to a 0x1A
  bool digested = false;  // the digest is kept
  // How the bytes read look as Shift-JIS, 0x1A and what follows it in the
  // same read too, when asked for; at_end once a read found the file's end.
  bool sjis_kept = false;
  bool sjis_broken = false;
  bool at_end = false;
  SjisScan sjis;
  // Where buffer[0] lies in the file, for as long as the bytes stand where
  // they were read.
  uint64_t base = 0;
  bool offsets_lost = false;
  uint64_t passed_crs = 0;
};

namespace {

void see_sjis(TextReader* r, const char* bytes, long count) {
  if (!r->sjis_kept || r->sjis_broken || count <= 0) return;
  r->sjis_broken = !sjis_scan_goes_on(&r->sjis, bytes, static_cast<size_t>(count));
}

void put_back_held(TextReader* r) {
  if (r->held < 0) return;
  r->buffer[r->held_at] = static_cast<char>(r->held);
  r->held = -1;
}

// Moves what is left to the front and reads more behind it.
void refill(TextReader* r) {
  if (r->pos > 0) {
    std::memmove(r->buffer, r->buffer + r->pos, r->length - r->pos);
    r->length -= r->pos;
    r->base += r->pos;
    r->pos = 0;
  }
  size_t want = kBufferSize - 1 - r->length;
  if (want > r->next_read) want = r->next_read;
  char* at = r->buffer + r->length;
  const long n = dos_read(r->handle, at, want);
  if (n < 0) {
    r->failed = true;
    return;
  }
  if (n == 0) {
    r->ended = true;
    r->at_end = true;
    return;
  }
  see_sjis(r, at, n);
  size_t got = static_cast<size_t>(n);
  if (const void* eof = std::memchr(at, 0x1A, got)) {
    got = static_cast<size_t>(static_cast<const char*>(eof) - at);
    r->ended = true;
  }
  if (r->digested) digest_bytes(&r->digest, at, got);
  r->length += got;
  if (r->next_read < kLargestRead) r->next_read *= 2;
}

// Hands out [begin, end) and moves on to next. The NUL put at end stands
// on a byte still to be read when end is next: that one is kept aside.
int hand_out(TextReader* r, char* begin, char* end, char* next, TextLine* line) {
  line->holds_nul = std::memchr(begin, '\0', static_cast<size_t>(end - begin)) != nullptr;
  if (end == next) {
    r->held_at = static_cast<size_t>(end - r->buffer);
    r->held = static_cast<unsigned char>(*end);
  }
  *end = '\0';
  r->pos = static_cast<size_t>(next - r->buffer);
  line->text = begin;
  line->length = static_cast<size_t>(end - begin);
  return 0;
}

// The same for bytes known to hold no NUL.
int hand_out_plain(TextReader* r, char* begin, char* end, char* next, TextLine* line) {
  if (end == next) {
    r->held_at = static_cast<size_t>(end - r->buffer);
    r->held = static_cast<unsigned char>(*end);
  }
  *end = '\0';
  r->pos = static_cast<size_t>(next - r->buffer);
  line->text = begin;
  line->length = static_cast<size_t>(end - begin);
  line->holds_nul = false;
  return 0;
}

bool is_line_byte(char c) { return c == '\n' || c == '\r' || c == '\0'; }

// The first LF, CR or NUL in [p, p + n), or n: where a line needs a closer
// look. Most lines are looked at once, 32 bytes at a time where the compiler
// offers vectors.
#if defined(__GNUC__)
using Bytes = unsigned char __attribute__((vector_size(16)));
using Words = uint64_t __attribute__((vector_size(16)));

Bytes line_bytes_in(Bytes v) { return reinterpret_cast<Bytes>((v == '\n') | (v == '\r') | (v == 0)); }

Bytes line_bytes_at(const char* p) {
  Bytes v;
  std::memcpy(&v, p, sizeof v);
  return line_bytes_in(v);
}

bool any_lane(Bytes hits) {
  const Words w = reinterpret_cast<Words>(hits);
  return (w[0] | w[1]) != 0;
}

// The first lane of 0xFF, in memory order.
size_t first_lane(Bytes hits) {
  const Words w = reinterpret_cast<Words>(hits);
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(w[0] ? std::countr_zero(w[0]) : 64 + std::countr_zero(w[1])) / 8;
  } else {
    return static_cast<size_t>(w[0] ? std::countl_zero(w[0]) : 64 + std::countl_zero(w[1])) / 8;
  }
}
#endif

size_t find_line_byte(const char* p, size_t n) {
  size_t i = 0;
#if defined(__GNUC__)
  for (; i + 32 <= n; i += 32) {
    const Bytes low = line_bytes_at(p + i);
    const Bytes high = line_bytes_at(p + i + 16);
    if (!any_lane(low | high)) continue;
    return any_lane(low) ? i + first_lane(low) : i + 16 + first_lane(high);
  }
  if (i + 16 <= n) {
    const Bytes hits = line_bytes_at(p + i);
    if (any_lane(hits)) return i + first_lane(hits);
    i += 16;
  }
#endif
  while (i < n && !is_line_byte(p[i])) ++i;
  return i;
}

// Takes the lines of [*p, end) into to (or, unless kCopy, passes over
// them and counts them in to), moving *p past them. Returns true when the
// bytes ran out in a line that may still be taken once more are read, false
// when the next line needs a closer look or room is short.
template <bool kCopy, bool kCountOnly = false>
bool take_lines(const char** cursor, const char* end, size_t limit, char stop, LineBlockCopy* to) {
  const char* p = *cursor;
  bool more = true;
  while (p < end && *p != stop) {
    if (limit > 64) {
      const char* const after = kCopy       ? copy_line_blocks(p, end, limit, stop, to)
                                : kCountOnly ? count_line_blocks(p, end, limit, stop, to)
                                             : pass_line_blocks(p, end, limit, stop, to);
      if (after != p) {
        p = after;
        continue;
      }
    }
    // One line alone, where a block did not pass or too few bytes are left.
    const size_t avail = static_cast<size_t>(end - p);
    char* const out = kCopy ? to->dest + to->out : nullptr;
    // Each 16 bytes go out as they are looked at and count once the
    // line's end is found among them: where it is not, they are left.
    size_t at = 0;
    for (;;) {
      if (at >= limit || at >= avail) break;
      if (kCopy && to->out + at + kTextCopySlack > to->room) {
        more = false;
        break;
      }
#if defined(__GNUC__)
      Bytes v;
      std::memcpy(&v, p + at, sizeof v);
      if (kCopy) std::memcpy(out + at, &v, sizeof v);
      const Bytes hits = line_bytes_in(v);
      if (any_lane(hits)) {
        at += first_lane(hits);
        break;
      }
      at += sizeof v;
#else
      if (kCopy) out[at] = p[at];
      if (is_line_byte(p[at])) break;
      ++at;
#endif
    }
    if (!more) break;
    if (at >= avail) {
      // No line end in what is read: a line too long, or more to read.
      more = avail < limit;
      break;
    }
    if (at >= limit) {
      more = false;
      break;
    }
    if (p[at] == '\n') {
      to->out += at + 1;
      ++to->lines;
      p += at + 1;
      continue;
    }
    if (p[at] == '\r' && at + 1 == avail) break;  // its LF may be still to read
    if (p[at] == '\r' && p[at + 1] == '\n') {
      if (kCopy) out[at] = '\n';
      to->out += at + 1;
      ++to->lines;
      p += at + 2;
      continue;
    }
    more = false;  // a NUL or a CR inside the line
    break;
  }
  if (p < end && *p == stop) more = false;
  *cursor = p;
  return more;
}

// Asks the system to back [at, at + length) with memory now, all at once,
// instead of a page at a time as it is written.
void prepare_for_writing(char* at, size_t length) {
#if defined(MADV_POPULATE_WRITE)
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const uintptr_t size = static_cast<uintptr_t>(page);
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(at) + size - 1) / size * size;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(at) + length) / size * size;
  // Older kernels refuse; the pages then come as they are written.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)at;
  (void)length;
#endif
}

// Asks the system to back a room of many megabytes with large pages where
// it can: a note of that size is faulted in a few dozen pieces instead of
// thousands. Only a hint; a room that grows is moved and offered again.
void offer_large_pages(char* at, size_t length) {
#if defined(MADV_HUGEPAGE)
  constexpr size_t kLargeRoom = size_t{4} << 20;
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  if (length < kLargeRoom) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(at) + kLargePage - 1) / kLargePage * kLargePage;
  const uintptr_t end = reinterpret_cast<uintptr_t>(at + length) / kLargePage * kLargePage;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)at;
  (void)length;
#endif
}

void offer_large_pages(TextReader* r, const LineBlockCopy* to) {
  if (r->large_room == to->dest && r->large_room_size == to->room) return;
  r->large_room = to->dest;
  r->large_room_size = to->room;
  offer_large_pages(to->dest, to->room);
}

// Reads the next bytes straight into the room behind the lines copied, far
// enough ahead that what is taken out of them never overtakes what is still
// to be looked at, and takes the lines there: the bytes are not copied once
// more out of the buffer. What is left goes back into the buffer. Returns
// false, having read nothing, when the room is too small for it.
bool read_ahead(TextReader* r, size_t limit, char stop, LineBlockCopy* to) {
  const size_t left = r->length - r->pos;  // the start of a line
  const size_t free = to->room - to->out;
  if (free < kTextCopyRoom + left) return false;
  size_t want = free - kReadAhead - left - kBufferSlack;
  if (want > r->next_read) want = r->next_read;
  char* const input = to->dest + to->out + kReadAhead;
  std::memcpy(input, r->buffer + r->pos, left);
  offer_large_pages(r, to);
  prepare_for_writing(input + left, want);
  const long n = dos_read(r->handle, input + left, want);
  if (n < 0) {
    r->failed = true;
    return true;
  }
  if (n == 0) {
    r->ended = true;
    r->at_end = true;
    return true;
  }
  see_sjis(r, input + left, n);
  size_t got = static_cast<size_t>(n);
  if (const void* eof = std::memchr(input + left, 0x1A, got)) {
    got = static_cast<size_t>(static_cast<const char*>(eof) - (input + left));
    r->ended = true;
  }
  if (r->digested) digest_bytes(&r->digest, input + left, got);
  if (r->next_read < kLargestRead) r->next_read *= 2;
  char* const end = input + left + got;
  std::memset(end, 0, kBufferSlack);  // what a look past the end sees
  const char* p = input;
  take_lines<true>(&p, end, limit, stop, to);
  const size_t rest = static_cast<size_t>(end - p);
  std::memcpy(r->buffer, p, rest);
  r->base += r->pos + left + got - rest;
  r->pos = 0;
  r->length = rest;
  return true;
}

}  // namespace

TextReader* text_open(const char* path) {
  const int handle = dos_open(path, OpenMode::read);
  if (handle < 0) return nullptr;
  auto* r = new (std::nothrow) TextReader;
  // The slack lets text_copy_lines look at 64 bytes and more where fewer
  // are left; zeroed, so that what it sees there is never uninitialised.
  char* buffer = new (std::nothrow) char[kBufferSize + kBufferSlack]();
  if (!r || !buffer) {
    delete r;
    delete[] buffer;
    dos_close(handle);
    return nullptr;
  }
  r->handle = handle;
  r->buffer = buffer;
  return r;
}

int text_getc(TextReader* reader) {
  if (!reader) return kTextError;
  put_back_held(reader);
  for (;;) {
    while (reader->pos < reader->length) {
      const unsigned char c = static_cast<unsigned char>(reader->buffer[reader->pos++]);
      if (c != '\r') return c;
    }
    if (reader->failed) return kTextError;
    if (reader->ended) return kTextEnd;
    refill(reader);
  }
}

int text_read_line(TextReader* reader, size_t limit, TextLine* line) {
  if (!reader) return kTextError;
  if (limit < 1) limit = 1;
  if (limit > kTextLineLimit) limit = kTextLineLimit;
  put_back_held(reader);
  // Where a line of limit bytes, its CR and its LF would end.
  const size_t reach = limit + 2;
  for (;;) {
    char* p = reader->buffer + reader->pos;
    char* const end = reader->buffer + reader->length;
    const size_t avail = reader->length - reader->pos;
    const size_t span = avail < reach ? avail : reach;
    // Most lines end in LF or CR LF, with no CR or NUL before.
    const size_t first = find_line_byte(p, span);
    if (first >= limit) return hand_out_plain(reader, p, p + limit, p + limit, line);
    if (first < span) {
      if (p[first] == '\n') return hand_out_plain(reader, p, p + first, p + first + 1, line);
      if (p[first] == '\r' && first + 1 < span && p[first + 1] == '\n') {
        return hand_out_plain(reader, p, p + first, p + first + 2, line);
      }
    }
    if (char* lf = static_cast<char*>(std::memchr(p, '\n', span))) {
      size_t length = static_cast<size_t>(lf - p);
      if (length > 0 && p[length - 1] == '\r') --length;
      if (std::memchr(p, '\r', length)) {
        char* const text_end = p + length;
        p = squeeze_crs(p, text_end);
        length = static_cast<size_t>(text_end - p);
        if (length >= limit) reader->offsets_lost = true;  // a piece ends among the moved bytes
      }
      if (length < limit) return hand_out(reader, p, p + length, lf + 1, line);
      return hand_out(reader, p, p + limit, p + limit, line);
    }
    if (span == reach) {
      // No line end near: a piece, once its bytes hold no CR.
      if (!std::memchr(p, '\r', limit)) return hand_out(reader, p, p + limit, p + limit, line);
      reader->offsets_lost = true;
      reader->pos = static_cast<size_t>(squeeze_crs(p, p + span) - reader->buffer);
      continue;
    }
    if (reader->failed) return kTextError;
    if (reader->ended) {
      // The last line, without a line end.
      if (std::memchr(p, '\r', static_cast<size_t>(end - p))) reader->offsets_lost = true;
      p = squeeze_crs(p, end);
      if (p == end) {
        reader->pos = reader->length;
        return kTextEnd;
      }
      if (static_cast<size_t>(end - p) <= limit) {
        // The NUL goes into the spare byte behind the buffer's bytes.
        reader->pos = reader->length;
        *end = '\0';
        line->text = p;
        line->length = static_cast<size_t>(end - p);
        line->holds_nul = std::memchr(p, '\0', line->length) != nullptr;
        return 0;
      }
      return hand_out(reader, p, p + limit, p + limit, line);
    }
    refill(reader);
  }
}

size_t text_copy_lines(TextReader* reader, size_t limit, char stop, char* dest, size_t room, size_t* lines) {
  *lines = 0;
  if (!reader) return 0;
  if (limit < 1) limit = 1;
  if (limit > kTextLineLimit) limit = kTextLineLimit;
  put_back_held(reader);
  LineBlockCopy to{dest, room, 0, 0};
  for (;;) {
    const char* p = reader->buffer + reader->pos;
    const bool more = take_lines<true>(&p, reader->buffer + reader->length, limit, stop, &to);
    reader->pos = static_cast<size_t>(p - reader->buffer);
    if (!more || reader->ended || reader->failed) break;
    if (!read_ahead(reader, limit, stop, &to)) refill(reader);
  }
  *lines = to.lines;
  return to.out;
}

size_t text_pass_lines_to(TextReader* reader, size_t limit, char stop, TextRunTake take, void* context,
                          bool* stopped) {
  if (stopped) *stopped = false;
  if (!reader) return 0;
  if (limit < 1) limit = 1;
  if (limit > kTextLineLimit) limit = kTextLineLimit;
  put_back_held(reader);
  LineBlockCopy to{nullptr, 0, 0, 0};
  for (;;) {
    const char* const start = reader->buffer + reader->pos;
    const char* p = start;
    const size_t before = to.lines;
    const size_t out_before = to.out;
    const bool more = take_lines<false>(&p, reader->buffer + reader->length, limit, stop, &to);
    reader->passed_crs += static_cast<size_t>(p - start) - (to.out - out_before);
    reader->pos = static_cast<size_t>(p - reader->buffer);
    if (take && p > start && !take(context, start, static_cast<size_t>(p - start), to.lines - before)) {
      if (stopped) *stopped = true;
      break;
    }
    if (!more || reader->ended || reader->failed) break;
    refill(reader);
  }
  return to.lines;
}

size_t text_pass_lines(TextReader* reader, size_t limit, char stop) {
  return text_pass_lines_to(reader, limit, stop, nullptr, nullptr, nullptr);
}

size_t text_count_lines(TextReader* reader, size_t limit, char stop) {
  if (!reader) return 0;
  if (limit < 1) limit = 1;
  if (limit > kTextLineLimit) limit = kTextLineLimit;
  put_back_held(reader);
  LineBlockCopy to{nullptr, 0, 0, 0};
  for (;;) {
    const char* p = reader->buffer + reader->pos;
    const bool more = take_lines<false, true>(&p, reader->buffer + reader->length, limit, stop, &to);
    reader->pos = static_cast<size_t>(p - reader->buffer);
    if (!more || reader->ended || reader->failed) break;
    refill(reader);
  }
  return to.lines;
}

long text_file_size(TextReader* reader) { return reader ? dos_file_size(reader->handle) : -1; }

bool text_rewind(TextReader* reader) {
  if (!reader || reader->failed || !dos_seek(reader->handle, 0)) return false;
  reader->held = -1;  // its byte goes with the rest of the buffer
  reader->pos = 0;
  reader->length = 0;
  reader->next_read = kFirstRead;
  reader->ended = false;
  reader->digest = ByteDigest{};
  // The second look needs no scan: the first one told.
  reader->sjis_kept = false;
  reader->sjis = SjisScan{};
  reader->sjis_broken = false;
  reader->at_end = false;
  reader->base = 0;
  reader->offsets_lost = false;
  reader->passed_crs = 0;
  return true;
}

bool text_offset(const TextReader* reader, uint64_t* offset) {
  if (!reader || reader->offsets_lost) return false;
  *offset = reader->base + reader->pos;
  return true;
}

uint64_t text_passed_crs(const TextReader* reader) { return reader ? reader->passed_crs : 0; }

bool text_read_range(TextReader* reader, uint64_t begin, uint64_t end, TextBytesTake take, void* context,
                     bool* stopped) {
  *stopped = false;
  if (!reader) return false;
  put_back_held(reader);
  // Nothing is looked at line by line: the reads may be as large as the buffer.
  reader->next_read = kLargestRead;
  for (;;) {
    const uint64_t from = reader->base + reader->pos;
    const uint64_t to = reader->base + reader->length;
    const uint64_t a = from > begin ? from : begin;
    const uint64_t b = to < end ? to : end;
    if (a < b && !take(context, reader->buffer + (a - reader->base), static_cast<size_t>(b - a))) {
      *stopped = true;
      return false;
    }
    reader->pos = reader->length;
    if (reader->ended || reader->failed) break;
    refill(reader);
  }
  return !reader->failed;
}

bool text_skip_rest(TextReader* reader) {
  if (!reader) return false;
  put_back_held(reader);
  while (!reader->ended && !reader->failed) {
    reader->pos = reader->length;
    refill(reader);
  }
  reader->pos = reader->length;
  return !reader->failed;
}

void text_keep_digest(TextReader* reader) {
  if (reader) reader->digested = true;
}

void text_keep_sjis_scan(TextReader* reader) {
  if (reader) reader->sjis_kept = true;
}

bool text_sjis_seen(const TextReader* reader, bool* sjis, bool* high) {
  if (!reader || !reader->sjis_kept || !reader->at_end || reader->failed) return false;
  *sjis = !reader->sjis_broken && !reader->sjis.trail;
  *high = reader->sjis.high;
  return true;
}

uint64_t text_digest(const TextReader* reader) { return reader ? digest_value(reader->digest) : 0; }

void text_close(TextReader* reader) {
  if (!reader) return;
  dos_close(reader->handle);
  delete[] reader->buffer;
  delete reader;
}

// The writer: a stream's bytes go through a buffer to their file, with
// each LF as CR LF.

namespace {

constexpr size_t kStreamBuffer = 4096;
// A written stream's writes start small, as most text files are, and
// double up to the largest.
constexpr size_t kWriteBuffer = 256 * 1024;

}  // namespace

struct TextWriter {
  HostReplacement host;
  int fd = -1;  // where streamed bytes go; -1 in place
  // In place the whole new text is gathered first: it goes in only when
  // complete. Else the file is streamed.
  bool in_place = false;
  char* text = nullptr;
  size_t length = 0;
  size_t capacity = 0;
  // Straight to a stream (standard output, a FIFO): no file beside it; the
  // descriptor is ours to close unless it is standard output.
  bool stream = false;
  bool own_fd = false;
  // Into a disk image: the whole new text, put in at close; in place of a
  // file there only with a check (none: a new file, which the image decides
  // under its lock).
  bool in_image = false;
  bool may_replace = false;
  std::string image_path;
  size_t used = 0;
  uint64_t sent = 0;  // bytes gone from the buffer to the file
  size_t hold_limit = SIZE_MAX;
  const char* hold_reason = nullptr;
  size_t next_write = kStreamBuffer;  // the buffer's size for now
  size_t unstarted = 0;  // bytes written since the device was last started on them
  bool failed = false;
  char buffer[kWriteBuffer];
  ~TextWriter() { std::free(text); }
};

namespace {

TextWriter* give_up(TextWriter* w) {
  host_replace_abandon(&w->host);
  delete w;
  host_release_signals();
  return nullptr;
}

int any_file(int) { return 1; }

TextWriter* create_writer(const char* path, TextTargetCheck check, TextOutcome* why) {
  *why = TextOutcome::failed;
  auto* w = new (std::nothrow) TextWriter;
  if (!w) {
    dos_fail(ENOMEM);
    return nullptr;
  }
  host_hold_signals();
  try {
    // Into a disk image the text goes whole, once complete.
    if (names_file_in_image(path)) {
      w->in_place = true;
      w->in_image = true;
      w->may_replace = check != nullptr;
      w->image_path = path;
      return w;
    }
    *why = host_replace_begin(path, check, &w->host);
  } catch (const std::bad_alloc&) {
    give_up(w);
    throw;
  }
  if (*why != TextOutcome::done) return give_up(w);
  w->fd = w->host.fd;
  w->in_place = w->fd < 0;
  return w;
}

}  // namespace

TextWriter* text_create(const char* path, TextTargetCheck check, TextOutcome* why) try {
  return create_writer(path, check, why);
} catch (const std::bad_alloc&) {
  dos_fail(ENOMEM);
  *why = TextOutcome::failed;
  return nullptr;
}

TextWriter* text_create(const char* path) {
  TextOutcome why;
  return text_create(path, any_file, &why);
}

namespace {

// A long text: the device starts on what is written while the rest is
// made, and the flush at the close waits for less. Only a hint, given
// every few megabytes: each one costs the device a round of requests.
void start_device(TextWriter* w, size_t written) {
  constexpr size_t kStartEvery = size_t{4} << 20;
  w->unstarted += written;
  if (w->unstarted < kStartEvery) return;
  w->unstarted = 0;
  host_start_writeback(w->fd);
}

bool flush_writer(TextWriter* w) {
  if (w->failed) return false;
  if (w->used > 0 && !host_write_all(w->fd, w->buffer, w->used)) w->failed = true;
  const size_t written = w->used;
  w->sent += written;
  w->used = 0;
  if (w->next_write < kWriteBuffer) {
    w->next_write *= 2;
  } else {
    start_device(w, written);
  }
  return !w->failed;
}

// Room in the in-place text for count bytes more; memory that runs out
// fails the write.
bool grow_text(TextWriter* w, size_t count) {
  if (count > w->hold_limit || w->hold_limit - count < w->length) return dos_refuse(w->hold_reason);
  if (count <= w->capacity - w->length) return true;
  size_t capacity = w->capacity < 4096 ? 4096 : w->capacity;
  while (capacity - w->length < count) {
    if (capacity > SIZE_MAX / 2) return dos_fail(ENOMEM);
    capacity *= 2;
  }
  auto* text = static_cast<char*>(std::realloc(w->text, capacity));
  if (!text) return dos_fail(ENOMEM);
  w->text = text;
  w->capacity = capacity;
  return true;
}

bool append_text(TextWriter* w, const char* bytes, size_t count) {
  if (count == 0) return true;
  if (!grow_text(w, count)) {
    w->failed = true;
    return false;
  }
  std::memcpy(w->text + w->length, bytes, count);
  w->length += count;
  return true;
}

#if defined(__GNUC__)
using Bytes = unsigned char __attribute__((vector_size(16)));
using Words = uint64_t __attribute__((vector_size(16)));

// The first lane of 0xFF in memory order, 16 for none.
size_t first_hit(Bytes hits) {
  const Words w = reinterpret_cast<Words>(hits);
  if ((w[0] | w[1]) == 0) return 16;
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(w[0] ? std::countr_zero(w[0]) : 64 + std::countr_zero(w[1])) / 8;
  } else {
    return static_cast<size_t>(w[0] ? std::countl_zero(w[0]) : 64 + std::countl_zero(w[1])) / 8;
  }
}
#endif

// Copies bytes into [out, out + room) with each LF as CR LF, for as long as
// room is left for 32 bytes and a CR LF; returns the bytes taken and puts
// what was written in *written. Runs up to a line end go 32 bytes at a
// time where the compiler offers vectors: a block is stored whole and
// counts up to its first LF.
size_t expand_line_ends(const char* in, size_t count, char* out, size_t room, size_t* written) {
  constexpr size_t kBlock = 32;
  size_t i = 0, o = 0;
  while (i < count && o + kBlock + 2 <= room) {
#if defined(__GNUC__)
    if (i + kBlock <= count) {
      Bytes low, high;
      std::memcpy(&low, in + i, 16);
      std::memcpy(&high, in + i + 16, 16);
      std::memcpy(out + o, &low, 16);
      std::memcpy(out + o + 16, &high, 16);
      const Bytes low_hits = low == '\n', high_hits = high == '\n';
      const Words any = reinterpret_cast<Words>(low_hits | high_hits);
      if ((any[0] | any[1]) == 0) {
        i += kBlock;
        o += kBlock;
        continue;
      }
      size_t at = first_hit(low_hits);
      if (at == 16) at += first_hit(high_hits);
      o += at;
      out[o++] = '\r';
      out[o++] = '\n';
      i += at + 1;
      continue;
    }
#endif
    if (in[i] == '\n') out[o++] = '\r';
    out[o++] = in[i++];
  }
  *written = o;
  return i;
}

// The bytes into the stream with each LF as CR LF.
bool put_text(TextWriter* w, const char* bytes, size_t count) {
  if (w->in_place) {
    // Runs up to each line end.
    while (count > 0) {
      const auto* lf = static_cast<const char*>(std::memchr(bytes, '\n', count));
      const size_t run = lf ? static_cast<size_t>(lf - bytes) : count;
      if (!append_text(w, bytes, run)) return false;
      if (!lf) break;
      if (!append_text(w, "\r\n", 2)) return false;
      bytes += run + 1;
      count -= run + 1;
    }
    return true;
  }
  while (count > 0) {
    size_t written = 0;
    const size_t taken = expand_line_ends(bytes, count, w->buffer + w->used, w->next_write - w->used, &written);
    w->used += written;
    bytes += taken;
    count -= taken;
    if (count > 0 && !flush_writer(w)) return false;
  }
  return true;
}

// The streamed file takes the target's place; one that failed is dropped
// with the rest of the replacement.
TextOutcome close_beside(TextWriter* w) {
  if (!flush_writer(w)) return TextOutcome::failed;
  w->fd = -1;
  return host_replace_commit(&w->host);
}

}  // namespace

bool text_write(TextWriter* writer, const char* bytes, size_t count) {
  if (!writer || writer->failed) return false;
  return put_text(writer, bytes, count);
}

bool text_write_as_is(TextWriter* w, const char* bytes, size_t count) {
  if (!w || w->failed) return false;
  if (w->in_place) return append_text(w, bytes, count);
  // Many bytes are written from where they lie, without a copy.
  constexpr size_t kStraight = 32 * 1024;
  if (count < kStraight) {
    if (count > w->next_write - w->used && !flush_writer(w)) return false;
    if (count <= w->next_write - w->used) {
      std::memcpy(w->buffer + w->used, bytes, count);
      w->used += count;
      return true;
    }
  } else if (!flush_writer(w)) {
    return false;
  }
  if (!host_write_all(w->fd, bytes, count)) {
    w->failed = true;
    return false;
  }
  w->sent += count;
  start_device(w, count);
  return true;
}

void text_expect(TextWriter* w, size_t count) {
  if (!w || w->failed || !w->in_place || count > w->hold_limit || w->hold_limit - count < w->length) return;
  if (count <= w->capacity - w->length || count > SIZE_MAX / 2 - w->length) return;
  // Only room asked for early: without it the text grows as it comes.
  auto* text = static_cast<char*>(std::realloc(w->text, w->length + count));
  if (!text) return;
  w->text = text;
  w->capacity = w->length + count;
  offer_large_pages(w->text + w->length, count);
  prepare_for_writing(w->text + w->length, count);
}

uint64_t text_mark(const TextWriter* w) { return w->in_place ? w->length : w->sent + w->used; }

bool text_cut_back(TextWriter* w, uint64_t mark) {
  if (!w || w->failed) return false;
  if (w->in_place) {
    if (mark <= w->length) w->length = static_cast<size_t>(mark);
    return true;
  }
  if (mark >= w->sent) {
    if (mark - w->sent <= w->used) w->used = static_cast<size_t>(mark - w->sent);
    return true;
  }
  if (w->stream || !host_cut_file(w->fd, mark)) {
    if (w->stream) dos_refuse(N_("what went out to a stream cannot be taken back"));
    w->failed = true;
    return false;
  }
  w->sent = mark;
  w->used = 0;
  return true;
}

void text_hold_limit(TextWriter* w, size_t limit, const char* reason) {
  w->hold_limit = limit;
  w->hold_reason = reason;
}

namespace {

bool close_stream(TextWriter* w) {
  bool ok = flush_writer(w) && host_flush_stream(w->fd);
  if (w->own_fd) ok = host_close_stream(w->fd) && ok;
  w->fd = -1;
  return ok;
}

// The whole text into the file in the image; nothing there changes unless
// all of it goes in.
TextOutcome close_in_image(TextWriter* w) {
  const std::string_view text(w->text ? w->text : "", w->length);
  if (image_write_file(w->image_path.c_str(), text, w->may_replace)) return TextOutcome::done;
  return image_failure() == ImageFailure::exists ? TextOutcome::name_taken : TextOutcome::failed;
}

}  // namespace

TextWriter* text_create_stream(const char* path) {
  const int fd = host_open_stream(path);
  if (fd < 0) return nullptr;
  auto* w = new (std::nothrow) TextWriter;
  if (!w) {
    if (path) host_close_stream(fd);
    dos_fail(ENOMEM);
    return nullptr;
  }
  host_hold_signals();
  w->stream = true;
  w->own_fd = path != nullptr;
  w->fd = fd;
  return w;
}

TextOutcome text_finish(TextWriter* writer) {
  if (!writer) return TextOutcome::failed;
  if (writer->failed) {
    text_abandon(writer);
    return TextOutcome::failed;
  }
  TextOutcome outcome;
  try {
    outcome = writer->stream     ? (close_stream(writer) ? TextOutcome::done : TextOutcome::failed)
              : writer->in_image ? close_in_image(writer)
              : writer->in_place ? host_replace_in_place(&writer->host, writer->text, writer->length)
                                 : close_beside(writer);
  } catch (const std::bad_alloc&) {
    dos_fail(ENOMEM);
    text_abandon(writer);
    return TextOutcome::failed;
  }
  host_replace_abandon(&writer->host);  // what is left of it
  delete writer;
  host_release_signals();
  return outcome;
}

bool text_close(TextWriter* writer) { return text_finish(writer) == TextOutcome::done; }

void text_abandon(TextWriter* writer) {
  if (!writer) return;
  if (writer->stream) {
    if (writer->own_fd && writer->fd >= 0) host_close_stream(writer->fd);
  } else {
    host_replace_abandon(&writer->host);
  }
  delete writer;
  host_release_signals();
}
