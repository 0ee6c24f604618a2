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
// bytes came, and dos_read_exact treats a short read as a failure.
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

enum class OpenMode {
  read,    // existing file, read only
  write,   // existing file, write only: no creation, no truncation
  update,  // existing file, read and write: no creation, no truncation
};

// Binary (untranslated) file handles. dos_open returns a handle >= 0, or -1.
int dos_open(const char* path, OpenMode mode);
bool dos_seek(int handle, uint32_t offset);  // absolute position
// Bytes read, up to count (fewer only at the end of the file), or -1.
long dos_read(int handle, void* buffer, size_t count);
bool dos_read_exact(int handle, void* buffer, size_t count);
bool dos_write(int handle, const void* buffer, size_t count);
// Size of the open file in bytes, or -1.
long dos_file_size(int handle);
// Flushes what was written to the device; false when it could not be.
bool dos_commit(int handle);
bool dos_close(int handle);

// Text streams. A written stream turns each LF into CR LF. Its target is
// either wholly old or wholly new: the text is written beside the target
// and takes its place when text_close succeeds; where that would change
// more than the text (a file of several hard links, one whose owner or
// group the writer cannot keep, a directory that takes no new file) the
// target is overwritten in place instead, with the old text kept in memory
// and written back if the new one cannot be completed. A symbolic link
// stays, its target is written. A temporary file of ours that a killed
// process left beside the target is removed by the next write.
struct TextWriter;
TextWriter* text_create(const char* path);  // nullptr when it cannot be made
bool text_write(TextWriter* writer, const char* bytes, size_t count);
// Completes: true once the new text is in place and on the device.
// False: the target is as it was.
bool text_close(TextWriter* writer);
void text_abandon(TextWriter* writer);  // drops the new text; the target is untouched

// A read stream drops every CR and ends at a byte 0x1A.
struct TextReader;
TextReader* text_open(const char* path);  // nullptr when it cannot be opened
constexpr int kTextEnd = -1;
constexpr int kTextError = -2;
int text_getc(TextReader* reader);  // a byte 0..255, kTextEnd or kTextError
void text_close(TextReader* reader);

#endif  // KANATUNE_DOS_DOS_FILE_H_
