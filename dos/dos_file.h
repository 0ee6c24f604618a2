// The MS-DOS file services the program calls, on the host file system.
//
// Paths are Shift-JIS, as the path prompt holds them. Each component is
// found by its exact name, else by its one case-insensitive match (MS-DOS
// names know no case, and the prompt upper-cases what is typed); a backslash
// outside a double-byte character separates components like a slash. An
// empty path, a directory or a missing component fail like a missing file.
// A path only ever names a file: nothing in it is expanded or run.
//
// Every call reports failure; a short write is a failure. Reads say how many
// bytes came, and dos_read_exact treats a short read as a failure. Memory
// that runs out is a failure like any other.
//
// A symbolic link is followed as the kernel follows it for this user (a
// link in a sticky directory that others may write is followed only when it
// is the user's or the directory owner's), and the file it ends at is the
// one opened, written or replaced.
//
// One writer at a time: an open for writing takes an exclusive lock on the
// file (an open file description lock), an open for reading a shared one,
// for as long as the handle is open. An open waits up to 2 s for another
// process's lock, then fails. A writer that waited opens the name again
// when it has been given to another file meanwhile. Before a file is used,
// a journal that a writer which did not finish left beside it is rolled
// back (dos/journal.h); one that cannot be trusted or rolled back fails the
// open and stays.
//
// A file without any write permission bit is read-only, as the MS-DOS
// attribute was: it is never written, whoever runs the program. While a file
// is open for writing, the signals that would end the program wait until it
// is closed, and a file-size limit fails the write instead of ending the
// program, so that no write stops half done.
#ifndef KANATUNE_DOS_DOS_FILE_H_
#define KANATUNE_DOS_DOS_FILE_H_

#include <cstddef>
#include <cstdint>

#include "dos/journal.h"

enum class OpenMode {
  read,    // existing file, read only
  write,   // existing file, write only: no creation, no truncation
  update,  // existing file, read and write: no creation, no truncation
};

// Binary (untranslated) file handles. dos_open returns a handle >= 0, or -1
// (with errno ENOMEM where memory ran out, EWOULDBLOCK where another
// process held its lock for too long, ENOTRECOVERABLE where a journal
// beside it could not be rolled back: the file is there all the same).
int dos_open(const char* path, OpenMode mode);
// After a dos_open that failed: whether the file may well be there but
// could not be opened for a reason of its own (one of those errnos), which
// makes it a read failure rather than a missing file.
bool dos_open_failed_to_read();
bool dos_seek(int handle, uint32_t offset);  // absolute position
// Bytes read, up to count (fewer only at the end of the file), or -1.
long dos_read(int handle, void* buffer, size_t count);
bool dos_read_exact(int handle, void* buffer, size_t count);
bool dos_write(int handle, const void* buffer, size_t count);
// Writes the ranges into a file opened for update, all or nothing, through
// the journal: true once every byte is on the device; false with the file's
// old bytes in place (or, where not even they could be written, with the
// journal left for the next open to roll back).
bool dos_write_ranges(int handle, const WriteRange* ranges, size_t count);
// The same into the host file itself, for the image layer, which holds a
// disk image open through dos_open under the handle it gives its files.
bool dos_write_host_ranges(int handle, const WriteRange* ranges, size_t count);
// Size of the open file in bytes, or -1.
long dos_file_size(int handle);
// Flushes what was written to the device; false when it could not be.
bool dos_commit(int handle);
bool dos_close(int handle);

// Text streams. A written stream turns each LF into CR LF. Its target is
// either wholly old or wholly new: the text is written beside the target
// and takes its place when text_close succeeds; where that would change
// more than the text (a file of several hard links, one whose owner, group,
// mode or extended attributes the writer cannot keep) the target is
// overwritten in place instead, whole and through the journal; a directory
// that takes no new file takes no journal either, and the write fails. A
// symbolic link stays, its target is written. A temporary file of ours that
// a killed process left beside the target is removed by the next write. A
// new file never takes the place of one that appeared at its name
// meanwhile.
struct TextWriter;

enum class TextOutcome {
  done,          // the new text is in place and on the device
  failed,        // the target is as it was
  name_taken,    // a file appeared at the name, or the name was given to
                 // another file, meanwhile: nothing replaced
  not_the_kind,  // the file there is not one the check lets replace
};

// Whether the file open at the handle (read from its first byte) may be
// replaced: 1 yes, 0 no, -1 when it cannot be read (the write fails).
using TextTargetCheck = int (*)(int handle);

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
// Completes, and says how.
TextOutcome text_finish(TextWriter* writer);
// Completes: true once the new text is in place and on the device.
// False: the target is as it was.
bool text_close(TextWriter* writer);
void text_abandon(TextWriter* writer);  // drops the new text; the target is untouched

// A read stream drops every CR and ends at a byte 0x1A.
// Whether two paths name one file of the host, a file in a disk image
// being its image file: a reader of the one holds a lock that a writer of
// the other would wait for. False when either names nothing yet.
bool dos_same_host_file(const char* a, const char* b);

struct TextReader;
TextReader* text_open(const char* path);  // nullptr when it cannot be opened
constexpr int kTextEnd = -1;
constexpr int kTextError = -2;
int text_getc(TextReader* reader);  // a byte 0..255, kTextEnd or kTextError
void text_close(TextReader* reader);

#endif  // KANATUNE_DOS_DOS_FILE_H_
