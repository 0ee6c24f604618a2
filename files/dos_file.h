// The MS-DOS file services the program calls: a file of the host
// (dos/host_file.h), a file inside a disk image named IMAGE::PATH
// (image/image_file.h), or a stream held to be read once (dos/dos_stream.h),
// behind the same calls.
//
// Every call reports failure; a short write is a failure. Reads say how many
// bytes came, and dos_read_exact treats a short read as a failure. Memory
// that runs out is a failure like any other.
#ifndef KANATUNE_FILES_DOS_FILE_H_
#define KANATUNE_FILES_DOS_FILE_H_

#include <cstddef>
#include <cstdint>

#include "dos/host_file.h"

// Binary (untranslated) file handles: >= 0, or -1 (errno as host_open
// gives it).
int dos_open(const char* path, OpenMode mode);
// After a dos_open that failed: whether the file may well be there but
// could not be opened for a reason of its own, which makes it a read
// failure rather than a missing file.
bool dos_open_failed_to_read();
bool dos_seek(int handle, uint32_t offset);  // absolute position
// Bytes read, up to count (fewer only at the end of the file), or -1.
long dos_read(int handle, void* buffer, size_t count);
bool dos_read_exact(int handle, void* buffer, size_t count);
// Writes the ranges into a file opened for update, all or nothing: true
// once every byte is on the device; false with the file's old bytes in
// place (or, where not even they could be written, with the journal left
// for the next open to roll back).
bool dos_write_ranges(int handle, const WriteRange* ranges, size_t count);
// Size of the open file in bytes, or -1.
long dos_file_size(int handle);
// Flushes what was written to the device; false when it could not be.
bool dos_commit(int handle);
bool dos_close(int handle);

// Whether two paths name one file of the host, a file in a disk image
// being its image file: a reader of the one holds a lock that a writer of
// the other would wait for. False when either names nothing yet.
bool dos_same_host_file(const char* a, const char* b);

#endif  // KANATUNE_FILES_DOS_FILE_H_
