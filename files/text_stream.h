// Text streams over the MS-DOS file services (files/dos_file.h), for the
// data files and the command line's output.
#ifndef KANATUNE_FILES_TEXT_STREAM_H_
#define KANATUNE_FILES_TEXT_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "files/dos_file.h"

// A written stream turns each LF into CR LF. Its target is either wholly
// old or wholly new: a host file as dos/host_file.h replaces it, a file in
// a disk image with the whole text once it is complete.
struct TextWriter;

// A stream to path. With check nullptr only a new file is made; else a file
// that is there is replaced only where check says so, asked when it is
// opened and again, on the same handle, right before it is replaced.
// nullptr when it cannot be made, with the reason in *why.
TextWriter* text_create(const char* path, TextTargetCheck check, TextOutcome* why);
// Any regular file is replaced.
TextWriter* text_create(const char* path);  // nullptr when it cannot be made
bool text_write(TextWriter* writer, const char* bytes, size_t count);
// Bytes that already end their lines in CR LF, as the file is to hold
// them: written as they are, straight from where they lie when many.
bool text_write_as_is(TextWriter* writer, const char* bytes, size_t count);
// count bytes are about to be written: a text made whole in memory takes
// room for them at once, where it can.
void text_expect(TextWriter* writer, size_t count);
// The bytes written so far, as a place to come back to.
uint64_t text_mark(const TextWriter* writer);
// Drops every byte written after mark, as if never written; false where
// they cannot be taken back (a stream that sent them), the writer failed.
bool text_cut_back(TextWriter* writer, uint64_t mark);
// A text made whole in memory before it goes in (a file of several links,
// a file in a disk image) may take at most limit bytes: past them the
// write fails, with dos_refuse(reason).
void text_hold_limit(TextWriter* writer, size_t limit, const char* reason);
// Completes, and says how.
TextOutcome text_finish(TextWriter* writer);
// Completes: true once the new text is in place and on the device.
// False: the target is as it was.
bool text_close(TextWriter* writer);
void text_abandon(TextWriter* writer);  // drops the new text; the target is untouched

// A text stream written straight to standard output (path null) or to the
// FIFO or socket the path names; text_close flushes it and reports whether
// every byte went out. nullptr when it cannot be opened.
TextWriter* text_create_stream(const char* path);

// A read stream drops every CR and ends at a byte 0x1A.
struct TextReader;
TextReader* text_open(const char* path);  // nullptr when it cannot be opened
constexpr int kTextEnd = -1;
constexpr int kTextError = -2;
int text_getc(TextReader* reader);  // a byte 0..255, kTextEnd or kTextError
void text_close(TextReader* reader);

// A line in place in the stream's buffer, a NUL after its bytes. Valid
// until the next call on the stream.
struct TextLine {
  const char* text;
  size_t length;
  bool holds_nul;  // a NUL among the bytes, where a C string of them would end
};

// The longest piece text_read_line hands out.
constexpr size_t kTextLineLimit = 4096;

// The next line without its LF, CRs dropped as text_getc drops them; a line
// of limit bytes or more comes as a piece of its first limit bytes, the rest
// (possibly empty) being the next line. Returns 0, kTextEnd when no byte is
// left, or kTextError once reading failed, also part way through a line.
// limit is taken between 1 and kTextLineLimit.
int text_read_line(TextReader* reader, size_t limit, TextLine* line);

// Room text_copy_lines needs beyond a line to copy it, and the room with
// which it reads ahead into dest.
constexpr size_t kTextCopySlack = 128;
constexpr size_t kTextCopyRoom = 160 * 1024;

// Copies the lines that come next into dest, each as its bytes and an LF,
// for as long as each is shorter than limit, holds no NUL and no CR but one
// before its LF, does not begin with the byte stop, and fits in room with
// kTextCopySlack bytes to spare. Returns the bytes written, which end short
// of room, and puts the lines in *lines: none when the next line is not
// such a line, or there is none; text_read_line then takes it. A failed
// read is left for text_read_line to report. dest's bytes past the lines,
// up to room, are left undefined: given kTextCopyRoom bytes of room or
// more, it reads straight into them, and saves copying the bytes once more.
size_t text_copy_lines(TextReader* reader, size_t limit, char stop, char* dest, size_t room, size_t* lines);

// The lines that text_copy_lines would copy, given all the room it wants,
// passed over without a copy: returns how many.
size_t text_pass_lines(TextReader* reader, size_t limit, char stop);
// The same lines and more, only counted: those with a CR or a NUL inside
// are lines all the same, as text_read_line would hand them out one each.
size_t text_count_lines(TextReader* reader, size_t limit, char stop);

// Back to the stream's first byte, as if just opened, for a second look at
// the same file on the same handle (and lock); false, changing nothing,
// when the stream failed or cannot go back.
bool text_rewind(TextReader* reader);

// Reads what is left of the stream without handing it out; false when a
// read failed.
bool text_skip_rest(TextReader* reader);
// A digest of every byte the stream read since it was opened or rewound,
// up to a byte 0x1A: two reads of the whole file that give the same digest
// read the same bytes (files/byte_digest.h). Kept only once asked for,
// right after the open: a read that no second read follows needs none.
void text_keep_digest(TextReader* reader);
uint64_t text_digest(const TextReader* reader);

// Whether every byte of the file is Shift-JIS text (and whether any is not
// ASCII), seen as the stream reads, once asked for right after the open;
// false when the stream has not read to the file's end, as when a 0x1A
// ended it or a read failed: then it cannot tell.
void text_keep_sjis_scan(TextReader* reader);
bool text_sjis_seen(const TextReader* reader, bool* sjis, bool* high);

// text_pass_lines that hands the lines it passes to take, a run at a time
// and before reading on, as the stream holds them: their bytes with their
// line ends (LF, or CR LF). A take that returns false stops it there, and
// *stopped says so. Returns the lines passed.
using TextRunTake = bool (*)(void* context, const char* bytes, size_t count, size_t lines);
size_t text_pass_lines_to(TextReader* reader, size_t limit, char stop, TextRunTake take, void* context,
                          bool* stopped);

// Where in the file the next byte to be handed out lies; false once a line
// with CRs inside it was taken apart in place, which loses the count.
bool text_offset(const TextReader* reader, uint64_t* offset);
// The CRs among the bytes text_pass_lines and text_pass_lines_to passed
// since the open or the rewind.
uint64_t text_passed_crs(const TextReader* reader);
// Reads what is left of the stream as text_skip_rest does, handing take
// the bytes that lie in [begin, end) of the file, as they are; false when a
// read failed or take returned false (*stopped says which).
using TextBytesTake = bool (*)(void* context, const char* bytes, size_t count);
bool text_read_range(TextReader* reader, uint64_t begin, uint64_t end, TextBytesTake take, void* context,
                     bool* stopped);

// The size of the stream's file in bytes, -1 when it cannot be told: what
// a reader that keeps the text may make room for at once.
long text_file_size(TextReader* reader);

#endif  // KANATUNE_FILES_TEXT_STREAM_H_
