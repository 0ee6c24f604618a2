// Files inside disk images, behind the same file services as any other
// file (files/dos_file.h): dos_open("DISK.HDI::A:\DOS\NECAIK1.DRV", ...)
// gives a handle whose reads and writes at file offsets go through the
// file's cluster chain to its bytes in the image. Writes gather until
// dos_commit or dos_close, which hand them to write_ranges_all_or_nothing
// (image/image_write.h) as byte ranges of the image: nothing but those bytes
// of the image ever changes, and a file never grows. The image file itself
// is opened with host_open (dos/host_file.h), so it is locked as any file is (exclusively while
// a file in it is open for writing) and a journal a crashed write left
// beside it is rolled back before anything in it is read.
//
// A path is taken into an image only when it holds "::" and names no host
// file as a whole; it is split at its last "::" (image/image_path.h). A
// damaged image opens for reading as a file whose every read fails, so that
// callers report a read failure; one that is no image, a drive letter it
// does not have, or a path not in it, fail like a missing file.
#ifndef KANATUNE_IMAGE_IMAGE_FILE_H_
#define KANATUNE_IMAGE_IMAGE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host_file.h"

// Why the last open or write of a file in an image failed.
enum class ImageFailure {
  none,
  not_found,  // no image, no such drive, no such file
  damaged,    // the image does not hold together: dos_error_reason says why
  read_only,  // the file's read-only attribute, or an image file without write bits
  in_use,     // another program has the image open
  write_failed,
  exists,  // a new file was to be made and one of that name is there
};
// What kind of failure the last one was; why it was, the image's own
// reason or the system's, is in dos/dos_error.h as for any file.
ImageFailure image_failure();
// The sector the last failure's reason is about, where it is one of a
// container's ("C 2 H 0 R 5", "sector 1234"); empty otherwise. Numbers
// only: not translated.
std::string image_failure_where();

// No failure: as the program starts.
void clear_image_failure();

// Writing into an image that another program holds open is refused unless
// allowed (the command line's --while-open).
void allow_writing_while_open(bool allowed);

// A session is one command's look at its images: each image is opened,
// locked and read once, on its first use, and stays so until the session
// ends, every file in it reached through that one handle. The image that
// holds will_write (a path, or null), which the command writes into, is
// held for writing from the first read on where it can be, so that no
// other writer comes between what the command read and what it writes.
// Without a session each open file holds its image alone. Within one, a
// file another program keeps locked is waited for once (dos/host_file.h).
void begin_image_session(const char* will_write);
void end_image_session();
// Names what the session's command writes, once it is known (before the
// image is first looked at).
void image_session_will_write(const char* will_write);
struct ImageSession {
  explicit ImageSession(const char* will_write = nullptr) { begin_image_session(will_write); }
  ~ImageSession() { end_image_session(); }
  ImageSession(const ImageSession&) = delete;
  ImageSession& operator=(const ImageSession&) = delete;
};

// dos_open's way into images: false when path names no file in an image;
// otherwise *handle is the result (-1 or a handle).
bool open_in_image(const char* path, OpenMode mode, int* handle);

bool is_image_handle(int handle);
bool image_seek(int handle, uint32_t offset);
long image_read(int handle, void* buffer, size_t count);
bool image_write(int handle, const void* buffer, size_t count);
long image_file_size(int handle);
bool image_commit(int handle);
bool image_close(int handle);

// Whether dos_open would take the path into an image.
bool names_file_in_image(const char* path);

// Makes the file that path names inside an image hold bytes, a new file or
// (when may_replace) the old one replaced (image/fat_write.h), all or
// nothing; the directory entry takes the local time. Whether the name is
// free is decided under the image's lock, on the volume as it is then.
// False with image_failure set (exists for a name taken): nothing in the
// image changed.
bool image_write_file(const char* path, std::string_view bytes, bool may_replace = true);

// A host file (found as dos_open finds it) that is a disk image, sound or
// damaged.
bool is_disk_image(const char* path);

// What an image holds, for kanatune show: every partition of a hard disk
// (a floppy's one volume), lettered or not.
struct ImageVolumeInfo {
  char letter = 0;    // 'A'.., or 0 (no_letter says why)
  std::string kind;   // "FAT12", "FAT16", "FAT32", "type 0xNN"
  uint64_t offset = 0;  // in the image file
  uint64_t size = 0;    // the volume's by its BPB, else the partition table's
  std::string label;  // Shift-JIS
  // A floppy, or a partition the table marks bootable (bit 7 of its first
  // byte, as the PC-98 loaders of FreeBSD and GNU parted's pc98 label read
  // it): MS-DOS may start from it and read its CONFIG.SYS.
  bool bootable = false;
  // Every file in any of its directories, "A:\DOS\NECAIK1.DRV" (Shift-JIS).
  std::vector<std::string> files;
  bool partition = false;  // a hard disk's: the next two are its table entry's
  uint8_t system = 0;      // the system byte
  bool active = false;
  const char* no_letter = nullptr;  // English, for the catalogue
  const char* damage = nullptr;     // why (some of) it cannot be read; nullptr when whole
};
// *container names the image's container ("FDI", "NFD r0", "bare hard
// disk"). False when the image cannot be read at all, or its container is
// damaged (image_failure says which, with the reason). A damaged volume is
// listed as far as it reads, with its damage.
bool list_disk_image(const char* path, std::vector<ImageVolumeInfo>* volumes, std::string* container = nullptr);

#endif  // KANATUNE_IMAGE_IMAGE_FILE_H_
