// Files of the host, as the MS-DOS file services and the disk images reach
// them.
//
// Paths are Shift-JIS, as the path prompt holds them. Each component is
// found by its exact name, else by its one case-insensitive match (MS-DOS
// names know no case, and the prompt upper-cases what is typed); a backslash
// outside a double-byte character separates components like a slash. An
// empty path, a directory or a missing component fail like a missing file.
// A path only ever names a file: nothing in it is expanded or run.
//
// Every call reports failure, with its reason in dos_extended_error; a
// short write is a failure. Memory that runs out is a failure like any
// other.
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
#ifndef KANATUNE_DOS_HOST_FILE_H_
#define KANATUNE_DOS_HOST_FILE_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "dos/journal.h"

enum class OpenMode {
  read,    // existing file, read only
  write,   // existing file, write only: no creation, no truncation
  update,  // existing file, read and write: no creation, no truncation
};

// A handle >= 0 (a descriptor), or -1 (with errno ENOMEM where memory ran
// out, EWOULDBLOCK where another process held its lock for too long,
// ENOTRECOVERABLE where a journal beside it could not be rolled back: the
// file is there all the same).
int host_open(const char* path, OpenMode mode);
// The same, waiting at most wait_ms for another process's lock (for an
// open for writing; a read waits as long as ever).
int host_open(const char* path, OpenMode mode, long wait_ms);
// After an open that failed: whether the file may well be there but could
// not be opened for a reason of its own (one of those errnos), which makes
// it a read failure rather than a missing file.
bool host_open_failed_to_read();
bool host_seek(int handle, uint32_t offset);
long host_read(int handle, void* buffer, size_t count);  // bytes read, fewer only at the end; -1
// Into a file opened for update, all or nothing, through the journal: true
// once every byte is on the device; false with the file's old bytes in
// place (or, where not even they could be written, with the journal left
// for the next open to roll back).
bool host_write_ranges(int handle, const WriteRange* ranges, size_t count);
long host_file_size(int handle);  // -1 when it cannot be told
bool host_commit(int handle);     // flushes what was written to the device
// Drops what a new file holds past length, and writes on from there.
bool host_cut_file(int handle, uint64_t length);
bool host_close(int handle);

// Whether two paths name one file of the host; false when either names
// nothing yet.
bool host_same_file(const char* a, const char* b);
// The device and inode of the file path names; false when it names none.
bool host_file_identity(const char* path, dev_t* device, ino_t* inode);

// For one command: a file found locked by another process past the wait
// is not waited for again (each call starts it afresh).
void host_remember_busy_files(bool remember);

// Whether a process other than ours, and other than kanatune's own (which
// its lock keeps apart), has the host file open (on Windows: open for
// writing, which is what sharing tells): an emulator caches the disk and
// would write its old sectors back over ours.
bool host_open_elsewhere(int fd);

// While something is written, the signals that would end the program wait;
// every hold is released once.
void host_hold_signals();
void host_release_signals();

// New text for a host file: written beside the target and put in its place
// when complete; where that would change more than the text (a file of
// several hard links, one whose owner, group, mode or extended attributes
// cannot be kept) the target is overwritten in place instead, whole and
// through the journal; a directory that takes no new file takes no journal
// either. A symbolic link stays, its target is written. A temporary file of
// ours that a killed process left beside the target is removed first. A new
// file never takes the place of one that appeared at its name meanwhile.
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

struct HostReplacement {
  std::string target_path;  // links followed
  int target_fd = -1;       // the old file, locked for writing; -1 for a new file
  struct stat target_st {};
  TextTargetCheck check = nullptr;
  std::string temp_path;
  int fd = -1;  // the temporary file the text streams into; -1 in place
};

// Starts replacing (or, with check nullptr, making) the file path names.
// done, with r ready: r->fd >= 0 takes the text, else the text goes in
// place at host_replace_in_place.
TextOutcome host_replace_begin(const char* path, TextTargetCheck check, HostReplacement* r);
// The whole file becomes text, through the journal.
TextOutcome host_replace_in_place(HostReplacement* r, const char* text, size_t length);
// The temporary file, flushed, takes the target's name.
TextOutcome host_replace_commit(HostReplacement* r);
void host_replace_abandon(HostReplacement* r);  // the target untouched

// Standard output (path null) or the FIFO, socket or character device
// (/dev/null) the path names, open for writing straight through; -1 when
// it cannot be opened.
int host_open_stream(const char* path);
bool host_write_all(int fd, const void* buffer, size_t count);
// A hint that the device may start on what was written to fd.
void host_start_writeback(int fd);
// Flushes a stream where it can be flushed (a pipe or a terminal cannot).
bool host_flush_stream(int fd);
bool host_close_stream(int fd);

#endif  // KANATUNE_DOS_HOST_FILE_H_
