// Files that can be read or written only once, in order: standard input and
// output, pipes, FIFOs, and the names a shell gives them (/dev/stdin,
// /dev/fd/N of a process substitution).
//
// A stream to read is held open under a name the file services open like
// any file. Its first bytes are kept, so that every open may look at them
// again (the file is known by them); past them the stream is read as it
// comes, by one reader, from where the kept bytes end, and nothing of it is
// kept. A stream that is to be read at chosen places (a driver) is kept
// whole, up to a bound. A stream to write is written straight, with nothing
// beside it.
#ifndef KANATUNE_DOS_DOS_STREAM_H_
#define KANATUNE_DOS_DOS_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <string>

// How many of a stream's first bytes are kept for every open to look at.
constexpr size_t kStreamHeadBytes = 8192;

// The most that is held in memory of what comes from a stream where it
// must be held whole (a note to show, a new text made whole before it goes
// in): with the rest of what a command holds, and a copy of it where one is
// made, it stays under the 256 MiB the manual promises, whatever comes.
constexpr size_t kStreamHoldLimit = size_t{96} << 20;
// Why a read or a write stopped at that bound, for its message.
const char* dos_stream_hold_reason();

// Whether the (Shift-JIS) path names a FIFO or a socket. Devices are not
// streams: opening one acts on it.
bool dos_names_stream(const char* path);

// Whether the (Shift-JIS) path names a character device: written, it takes
// what a stream takes, with nothing beside it.
bool dos_names_device(const char* path);

// Whether standard input is no regular file (a pipe, a terminal, ...).
bool dos_standard_input_streams();

// Opens the stream, standard input when path is null, reads its first
// bytes and puts into *held the path under which the file services read
// it. Standard input that is a regular file is that file. False when it
// could not be opened or read (dos_extended_error says why).
bool dos_hold_stream(const char* path, std::string* held);

// Whether held names a stream dos_hold_stream holds (not a file).
bool dos_holds_stream(const std::string& held);

// Reads the rest of the held stream and keeps it, when it holds at most
// limit bytes in all: then every open reads it from any place. 1 when
// kept; 0 when it is longer, the stream then left as it was read; -1 when
// a read failed.
int dos_keep_stream(const std::string& held, size_t limit);

// The handles of held streams, for the file services: dos_open_stream is
// false when path names no held stream. A read past the kept bytes is the
// stream's next bytes, and only one handle, at that place, may take them;
// any other read or seek there fails.
bool dos_open_stream(const char* path, int* handle);
bool dos_is_stream_handle(int handle);
bool dos_stream_seek(int handle, uint32_t offset);
long dos_stream_read(int handle, void* buffer, size_t count);
long dos_stream_size(int handle);  // the bytes kept once whole, else -1
bool dos_stream_close(int handle);

// Bytes made from a file (a text read in another encoding), held in a file
// of memory the file services open like any other, under *held.
bool dos_hold_bytes(const std::string& bytes, std::string* held);

#endif  // KANATUNE_DOS_DOS_STREAM_H_
