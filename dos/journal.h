// Writing byte ranges into a file all or nothing, so that neither a failed
// call nor a crash, a kill or a lost power supply leaves it part old and
// part new.
//
// Before the first byte changes, a journal beside the file,
// ".NAME.kanatune-journal", receives the file's identity (device, inode,
// size), what each range needs to be undone (its old bytes, with its new
// bytes or a digest of them to tell a crash's leftovers from another
// writer's changes) and a checksum; it is flushed, and its directory too.
// Then the file is written once and flushed, and the journal removed. A
// journal found beside a file is hot: the next open of the file
// (journal_recover) rolls the file back to its old bytes and its old size,
// then removes the journal.
//
// From before the journal is made until it is gone, the file carries a
// mark (the extended attribute user.kanatune.journal) that names the
// journal and the file's device and inode: an open of the file by another
// of its names finds the journal by it, and recovers first.
//
// Every call goes through the file system of dos/file_system.h.
//
// A file opened with dos_open(path, OpenMode::update) is locked and rolled
// back already, and dos_write_ranges writes through here. A caller that
// opens the file by other means (a disk image, say) takes the lock first,
// FileSystem::lock(fd, F_WRLCK), calls journal_recover, and only then reads
// what it will change and calls journal_write, keeping the lock throughout.
#ifndef KANATUNE_DOS_JOURNAL_H_
#define KANATUNE_DOS_JOURNAL_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the journal keeps of a range, to undo it and to check, after a
// crash, that the file holds nothing but what the write left.
enum class Undo : uint8_t {
  old_and_new,  // its old bytes and its new ones: each byte checked
  old,          // its old bytes and a digest of each 512-byte sector of its new ones
  nothing,      // nothing: what the range held counted for nothing before
                // (a free cluster), and is not put back
};

// `size` bytes that go to offset `at` of the file.
struct WriteRange {
  uint64_t at;
  const void* bytes;
  size_t size;
  Undo undo = Undo::old_and_new;
};

constexpr int64_t kKeepSize = -1;

// Writes the ranges into the file `fd` and then gives it `new_size` bytes
// (kKeepSize: as long as it is, or as the last range reaches; what ranges
// hold past a new size is not written). The ranges must not overlap; they
// are written in the order given, and may reach past the end of the file.
//
// fd is open read and write, and the caller holds an exclusive lock on it
// (FileSystem::lock, F_WRLCK) from before this call until after it, which
// keeps other writers and other processes' recovery away. host_path is the
// file's path with no symbolic link in it; the journal goes in its
// directory.
//
// True once every byte and the size are on the device. False: the file
// holds its old bytes and size again; where even that could not be
// written, the journal stays and the next open rolls the file back. Where
// the directory takes no journal (no permission, a full device), nothing
// is written.
bool journal_write(int fd, const std::string& host_path, const WriteRange* ranges, size_t count,
                   int64_t new_size);

// The journal's path for a file at host_path.
std::string journal_path(const std::string& host_path);

// Whether something stands at the journal's path.
bool journal_present(const std::string& host_path);

// Deals with the journal beside the file `fd` (open read and write, locked
// exclusively by the caller, found at host_path). True when there is none
// (any more): a whole journal has been rolled back and removed, one that
// is not whole (a crash came before the file was touched) has been
// removed. False, with the journal kept, when it is not to be trusted: not
// a regular file, owned by someone other than this user and the file's
// owner, writable by others, of another file or size, or covering a byte
// that holds neither its old nor its new value; or when it could not be
// read or the file could not be rolled back.
bool journal_recover(int fd, const std::string& host_path);

// Whether the file carries the mark of a journal (see journal_write),
// whichever name it was opened by.
bool journal_marked(int fd, const struct stat& st);

// Why journal_recover last kept a journal, for the message.
enum class JournalTrouble {
  none,
  not_a_file,        // something other than a file at the journal's name
  other_owner,       // neither this user's nor the file's owner's
  others_may_write,  // others may write it
  other_file,        // it is of another file (a copy taken along with one)
  foreign_bytes,     // the file holds bytes that are neither its old nor its new ones
  unreadable,        // it, or the file's mark, cannot be read
  not_rolled_back,   // the file cannot be written back (no write permission, a full device)
  not_removed,       // rolled back, but neither removed nor remembered
  copied_mark,       // the file's mark was put on another file and copied along
};
struct JournalKept {
  JournalTrouble trouble = JournalTrouble::none;
  std::string path;   // the journal's, or for copied_mark the file's
  std::string owner;  // the journal's owner where that is another user, else empty
};
const JournalKept& journal_kept();
// What the trouble is, in English (marked for the message catalogue).
const char* journal_trouble_text(JournalTrouble trouble);

// The journals rolled back since the last call whose file could not be
// removed (a folder that has become read-only): the file is whole and
// old again, and each of them is left alone from then on.
std::vector<std::string> take_unremoved_journals();
void forget_settled_journals();  // as the program starts

// Where the file system keeps no mark, a file of several names (hard
// links) is written in place only when allowed (--in-place-with-links):
// its other names would not find the journal after a crash.
void allow_in_place_with_links(bool allowed);

#endif  // KANATUNE_DOS_JOURNAL_H_
