// Files that can be read or written only once, in order: standard input and
// output, pipes, FIFOs, and the names a shell gives them (/dev/stdin,
// /dev/fd/N of a process substitution). The file services read a file at
// chosen places and more than once, so a stream to read is held first in a
// file of memory they open like any other; a stream to write is written
// straight, with nothing beside it.
#ifndef KANATUNE_DOS_DOS_STREAM_H_
#define KANATUNE_DOS_DOS_STREAM_H_

#include <string>


// Whether the (Shift-JIS) path names a FIFO or a socket. Devices are not
// streams: opening one acts on it.
bool dos_names_stream(const char* path);

// Whether the (Shift-JIS) path names a character device: written, it takes
// what a stream takes, with nothing beside it.
bool dos_names_device(const char* path);

// Reads the stream to its end, standard input when path is null, and puts
// into *held the path under which the file services read what came. False
// when it could not be read or held (dos_extended_error says why).
bool dos_hold_stream(const char* path, std::string* held);

// Bytes made from a file (a text read in another encoding), held as
// dos_hold_stream holds a stream.
bool dos_hold_bytes(const std::string& bytes, std::string* held);

#endif  // KANATUNE_DOS_DOS_STREAM_H_
