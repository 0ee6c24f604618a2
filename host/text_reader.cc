#include "host/text_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Reads start small, as most text files are, and double up to the largest.
constexpr size_t kFirstRead = 4096;
constexpr size_t kLargestRead = 128 * 1024;
// Room for the largest read behind what a line carries over (a piece of
// the longest limit, its CR and LF), and a NUL behind that.
constexpr size_t kBufferSize = kLargestRead + kTextLineLimit + 2 + 1;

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
};

namespace {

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
    return;
  }
  size_t got = static_cast<size_t>(n);
  if (const void* eof = std::memchr(at, 0x1A, got)) {
    got = static_cast<size_t>(static_cast<const char*>(eof) - at);
    r->ended = true;
  }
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

Bytes line_bytes_at(const char* p) {
  Bytes v;
  std::memcpy(&v, p, sizeof v);
  return reinterpret_cast<Bytes>((v == '\n') | (v == '\r') | (v == 0));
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

}  // namespace

TextReader* text_open(const char* path) {
  const int handle = dos_open(path, OpenMode::read);
  if (handle < 0) return nullptr;
  auto* r = new (std::nothrow) TextReader;
  char* buffer = new (std::nothrow) char[kBufferSize];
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
      }
      if (length < limit) return hand_out(reader, p, p + length, lf + 1, line);
      return hand_out(reader, p, p + limit, p + limit, line);
    }
    if (span == reach) {
      // No line end near: a piece, once its bytes hold no CR.
      if (!std::memchr(p, '\r', limit)) return hand_out(reader, p, p + limit, p + limit, line);
      reader->pos = static_cast<size_t>(squeeze_crs(p, p + span) - reader->buffer);
      continue;
    }
    if (reader->failed) return kTextError;
    if (reader->ended) {
      // The last line, without a line end.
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

void text_close(TextReader* reader) {
  if (!reader) return;
  dos_close(reader->handle);
  delete[] reader->buffer;
  delete reader;
}
