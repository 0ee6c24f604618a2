#include "image/image_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <utility>

#include "image/disk_image.h"
#include "image/disk_map.h"
#include "dos/dos_error.h"
#include "dos/dos_path.h"
#include "dos/host_directory.h"
#include "dos/file_system.h"
#include "image/disk_image.h"
#include "image/drive_letters.h"
#include "image/fat_volume.h"
#include "image/fat_write.h"
#include "image/image_path.h"
#include "image/image_write.h"

namespace {

FileSystem& fs() { return file_system(); }

ImageFailure failure = ImageFailure::none;
bool writing_while_open_allowed = false;
// The sector a reason of the container's is about, and that reason: it
// counts only while that reason is the last failure's.
std::string failure_where;
const char* failure_where_reason = nullptr;

// What failed, and why: the image's own reason, or else the system's (the
// errno of the call that failed), never both; -1, for an open to return.
int fail(ImageFailure why, const char* reason) {
  failure = why;
  dos_refuse(reason);
  return -1;
}
int fail(ImageFailure why, int code) {
  failure = why;
  dos_fail(code);
  return -1;
}

// The ranges of the disk as ranges of the file; false (the failure set,
// with the sector it is about) where the container cannot take them.
bool in_file(const DiskLayout& layout, std::vector<ImageRange> ranges, std::vector<ImageRange>* out) {
  // The disk is the file: the ranges go as they are, not copied.
  if (layout.sector_map.empty()) {
    *out = std::move(ranges);
    return true;
  }
  const char* reason = "";
  std::string where;
  if (map_disk_write(layout, ranges, out, &reason, &where)) return true;
  fail(ImageFailure::write_failed, reason);
  failure_where = where;
  failure_where_reason = reason;
  return false;
}

// A new file goes only where the container holds the sectors.
void mark_clusters_not_held(const DiskLayout& layout, FatVolume* fat) {
  if (layout.sector_map.empty()) return;
  fat->not_held.assign(fat->clusters + 2, false);
  for (uint32_t c = 2; c < fat->clusters + 2; ++c) {
    fat->not_held[c] = !disk_writable(layout, cluster_offset(*fat, c), fat->cluster_size);
  }
}

bool read_all(int fd, uint64_t at, void* buffer, size_t count) {
  if (fs().seek(fd, static_cast<off_t>(at)) != static_cast<off_t>(at)) return false;
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = fs().read(fd, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reading the image: bytes past its end are simply not there, but a read
// the device fails is remembered, since the image is then unreadable, not
// something else.
struct ReadImage {
  ImageSource source;
  std::shared_ptr<bool> failed = std::make_shared<bool>(false);
  std::shared_ptr<int> error = std::make_shared<int>(0);  // of the first read that failed
};

ReadImage source_of(int fd, uint64_t size) {
  ReadImage r;
  r.source.size = size;
  r.source.read = [fd, size, failed = r.failed, error = r.error](uint64_t at, void* buffer, size_t count) {
    if (at > size || count > size - at) return false;
    errno = 0;
    if (read_all(fd, at, buffer, count)) return true;
    if (!*failed) *error = errno != 0 ? errno : EIO;
    *failed = true;
    return false;
  };
  return r;
}

constexpr const char* kUnreadable = N_("the image file cannot be read");
constexpr const char* kNotImage = N_("not a disk image of a known format");
constexpr const char* kNoDrive = N_("the image has no such drive");

// The image file itself, a regular file of the host, opened as any other
// file is: locked (exclusively to be written, for as long as it is open),
// with a journal that a write which did not finish left beside it rolled
// back first. *size its length.
int open_host_image(const std::string& image, bool writes, struct stat* st, long wait_ms = 2000) {
  const int fd =
      writes ? host_open(image.c_str(), OpenMode::update, wait_ms) : host_open(image.c_str(), OpenMode::read);
  if (fd < 0) {
    const int code = dos_extended_error();
    if (code == DOS_ERROR_READ_ONLY) return fail(ImageFailure::read_only, N_("the image file is read-only"));
    // Held too long by another writer, a journal not to be trusted, no
    // memory: the image is there, and a read or write of it fails.
    if (host_open_failed_to_read()) {
      const int kept = errno;
      fail(writes ? ImageFailure::write_failed : ImageFailure::damaged, code);
      errno = kept;
      return -1;
    }
    return fail(writes && code == EACCES ? ImageFailure::read_only : ImageFailure::not_found, code);
  }
  if (fs().fstat(fd, st) != 0) {
    const int code = errno;
    host_close(fd);
    return fail(ImageFailure::not_found, code);
  }
  return fd;
}

constexpr const char* kFat32 = N_("a FAT32 volume, which kanatune does not read");

// A partition, the letter MS-DOS gives it (or why none), and what its
// first sector looks like.
struct Slot {
  const DiskPartition* partition;
  char letter;
  const char* no_letter;
  FatCheck shape;
  uint64_t limit;  // a volume ends by here: neither past its partition nor into the next
  const uint8_t* boot() const {
    return partition->standard_boot.empty() ? nullptr : partition->standard_boot.data();
  }
};

std::vector<Slot> slots_of(const ImageSource& source, const DiskLayout& layout) {
  std::vector<Slot> slots;
  const std::vector<DriveLetter> letters = assign_drive_letters(layout);
  for (size_t i = 0; i < layout.partitions.size(); ++i) {
    const DiskPartition& p = layout.partitions[i];
    uint8_t boot[64];
    FatCheck shape = FatCheck::not_fat;
    if (p.damage) {
      shape = FatCheck::damaged;
    } else if (!p.standard_boot.empty()) {
      shape = check_boot_sector(p.standard_boot.data(), p.standard_boot.size());
    } else if (source.read(p.offset, boot, sizeof boot)) {
      shape = check_boot_sector(boot, sizeof boot);
    }
    uint64_t limit = layout.data_end;
    if (!layout.floppy && p.size > 0) limit = std::min(limit, p.offset + p.size);
    for (const DiskPartition& other : layout.partitions) {
      if (!other.damage && other.offset > p.offset) limit = std::min(limit, other.offset);
    }
    DriveLetter letter = letters[i];
    // A floppy's volume of a later system's FAT32 is no drive of MS-DOS.
    if (layout.floppy && shape == FatCheck::fat32) letter = DriveLetter{0, kFat32};
    slots.push_back(Slot{&p, letter.letter, letter.no_letter, shape, limit});
  }
  return slots;
}

// An image file open and locked, and what its first sectors say. Within a
// session (one command) each image is opened, locked and read once, and
// every file in it is reached through that one handle; without one, each
// file opened holds an image of its own.
struct OpenedImage {
  int fd = -1;
  bool writes = false;
  dev_t device = 0;
  ino_t inode = 0;
  ReadImage read;
  ImageCheck check = ImageCheck::not_image;
  const char* reason = "";
  DiskLayout layout;
  ImageSource disk;
  std::vector<Slot> slots;  // point into layout: an OpenedImage is never copied or moved
  // Its volumes as read for files opened to be read, by drive letter, while
  // nothing is written to any image (image_writes).
  struct ReadVolume {
    uint64_t writes = 0;
    FatCheck opened = FatCheck::ok;
    const char* reason = "";
    FatVolume fat;
    FatLookup lookup;
  };
  std::map<char, ReadVolume> read_volumes;
  bool alone = false;  // no other program held it open when looked for
  OpenedImage() = default;
  OpenedImage(const OpenedImage&) = delete;
  OpenedImage& operator=(const OpenedImage&) = delete;
  ~OpenedImage() {
    if (fd >= 0) host_close(fd);
  }
};
using ImageRef = std::shared_ptr<OpenedImage>;

bool in_session = false;
// Counts the writes to images, so that what was read of one before is read again.
uint64_t image_writes = 0;
// Counted before a write and after it, whatever reads it makes meanwhile.
struct ImageWriteCount {
  ImageWriteCount() { ++image_writes; }
  ~ImageWriteCount() { ++image_writes; }
  ImageWriteCount(const ImageWriteCount&) = delete;
  ImageWriteCount& operator=(const ImageWriteCount&) = delete;
};
// Host folders of this session with no name holding "::": no host file can
// then be named by a path through them that holds it. Each folder is read
// once, however many files of an image beside it a command looks at.
std::map<std::string, bool> session_folders;  // the folder as named: has a "::" name
std::map<std::string, std::pair<dev_t, ino_t>> session_identities;  // image files by the names given
std::string session_will_write;  // the path the command writes, if any
std::vector<ImageRef> session_images;

struct ImageFile {
  ImageRef image;
  bool broken = false;  // a damaged image: every read fails, for this reason
  const char* broken_reason = "";
  bool writable = false;
  bool write_failed = false;
  uint64_t size = 0;
  uint64_t position = 0;
  std::vector<FileExtent> extents;  // on the disk
  std::vector<ImageRange> pending;  // on the disk
};

// The files open in images, by handles of their own: one image's files
// share its descriptor.
std::map<int, ImageFile> open_files;
int next_handle = 1 << 28;  // above any descriptor

ImageFile* file_of(int handle) {
  const auto it = open_files.find(handle);
  return it == open_files.end() ? nullptr : &it->second;
}

int new_handle(ImageFile f) {
  while (open_files.count(next_handle) > 0 || next_handle < (1 << 28)) {
    next_handle = next_handle < (1 << 28) ? 1 << 28 : next_handle + 1;
  }
  const int handle = next_handle++;
  open_files.emplace(handle, std::move(f));
  return handle;
}

// Whether the image file at path is the one that holds what the command
// writes.
bool holds_written_file(dev_t device, ino_t inode) {
  if (session_will_write.empty()) return false;
  std::string written = session_will_write, inner;
  if (names_file_in_image(written.c_str())) split_image_path(session_will_write, &written, &inner);
  dev_t d;
  ino_t i;
  return host_file_identity(written.c_str(), &d, &i) && d == device && i == inode;
}

// Opens and reads the image file, or takes the session's: nullptr with the
// failure set.
ImageRef open_image(const std::string& image, bool writes) {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
  // The file a name gives is looked up once a command: an image is
  // written in place, never replaced.
  const auto named = in_session ? session_identities.find(image) : session_identities.end();
  if (named != session_identities.end()) {
    known = true;
    device = named->second.first;
    inode = named->second.second;
  } else {
    known = host_file_identity(image.c_str(), &device, &inode);
    if (known && in_session) session_identities.emplace(image, std::make_pair(device, inode));
  }
  if (in_session && known) {
    for (auto it = session_images.begin(); it != session_images.end(); ++it) {
      const ImageRef& held = *it;
      if (held->device != device || held->inode != inode) continue;
      if (held->writes || !writes) return held;
      // Held for reading only: it gives way, if nothing reads through it,
      // to a handle that writes (its own lock would keep that one out).
      if (held.use_count() > 1) break;
      session_images.erase(it);
      break;
    }
  }
  // A command that writes into this image holds it for writing from the
  // first read on, so that what it read is what it writes over.
  // Where that cannot be had at once (another program reads it, or it is
  // read-only), it is read as any image is, and the write later says why.
  const bool early = !writes && in_session && known && holds_written_file(device, inode);
  bool update = writes || early;
  // Made first: memory that runs out once the file is open must not leave
  // it open and locked.
  auto opened = std::make_shared<OpenedImage>();
  struct stat st;
  int fd = open_host_image(image, update, &st, early ? 0 : 2000);
  if (fd < 0 && early && (failure == ImageFailure::read_only || errno == EWOULDBLOCK)) {
    update = false;
    fd = open_host_image(image, false, &st);
    if (fd >= 0) {
      failure = ImageFailure::none;
    }
  }
  if (fd < 0) return nullptr;
  opened->fd = fd;
  opened->writes = update;
  opened->device = st.st_dev;
  opened->inode = st.st_ino;
  opened->read = source_of(fd, static_cast<uint64_t>(st.st_size));
  opened->check = read_disk_layout(opened->read.source, &opened->layout, &opened->reason);
  opened->disk = disk_view(opened->read.source, opened->layout);
  if (opened->check == ImageCheck::ok) opened->slots = slots_of(opened->disk, opened->layout);
  // Only an image is held; what is unreadable is not remembered, so that
  // the next look fails again.
  if (in_session && !*opened->read.failed && opened->check != ImageCheck::not_image) {
    session_images.push_back(opened);
  }
  return opened;
}

// After a write that changed the container's own tables (a dynamic VHD's
// bitmaps, blocks and length), what the command holds of the image is
// read again, so that it reads what it wrote.
void read_again(OpenedImage* image) {
  if (image->layout.bitmaps.empty()) return;
  struct stat st;
  if (fs().fstat(image->fd, &st) != 0) return;
  image->read = source_of(image->fd, static_cast<uint64_t>(st.st_size));
  image->check = read_disk_layout(image->read.source, &image->layout, &image->reason);
  image->disk = disk_view(image->read.source, image->layout);
  image->slots.clear();
  if (image->check == ImageCheck::ok) image->slots = slots_of(image->disk, image->layout);
}

// Closes the image unless a session or another file holds it; false when
// the close failed.
bool release(ImageRef& image) {
  bool ok = true;
  if (image.use_count() == 1 && image->fd >= 0) {
    // The reason of what failed before stays; errno tells the close's own.
    const DosError before = dos_last_error();
    ok = host_close(image->fd);
    const int code = errno;
    dos_restore_error(before);
    errno = code;
    image->fd = -1;
  }
  image.reset();
  return ok;
}

// Another program holding the image open is looked for right before the
// first write of an opening: one pass over every process's descriptors,
// not one per write.
bool held_elsewhere(OpenedImage& image) {
  if (writing_while_open_allowed || image.alone) return false;
  if (host_open_elsewhere(image.fd)) return true;
  image.alone = true;
  return false;
}

constexpr const char* kInUse = "the image is open in another program";
constexpr const char* kProtectedD88 = N_("the D88 image is write-protected");
constexpr const char* kProtectedImage = N_("the image is write-protected");
const char* protected_reason(const DiskLayout& layout) {
  return layout.format == ImageFormat::d88 ? kProtectedD88 : kProtectedImage;
}

// A drive letter past the lettered volumes of an image that has FAT32
// ones: the volume meant is most likely one of those, refused rather than
// missed.
bool letter_is_fat32(const std::vector<Slot>& slots, int volume) {
  int lettered = 0;
  bool fat32 = false;
  for (const Slot& s : slots) {
    lettered += s.letter != '\0';
    fat32 = fat32 || s.shape == FatCheck::fat32 || (!s.letter && partition_is_fat32(s.partition->sid));
  }
  return fat32 && volume >= lettered;
}

// A name MS-DOS cannot open as a file: a device's (with any extension), or
// one with a blank. nullptr for a name it can.
const char* unopenable_name(const std::string& name) {
  if (name.find(' ') != std::string::npos) return N_("MS-DOS cannot open a name with a blank");
  const std::string base = dos_upper(name.substr(0, name.find('.')));
  static const char* const kDevices[] = {"NUL",  "CON",  "AUX",  "PRN",  "CLOCK$", "COM1",
                                         "COM2", "COM3", "COM4", "LPT1", "LPT2",   "LPT3"};
  for (const char* device : kDevices) {
    if (base == device) return N_("the name is that of an MS-DOS device");
  }
  return nullptr;
}

// A damaged image opens for reading as a file that cannot be read.
int broken_handle(ImageRef image, bool writes, const char* reason) {
  fail(ImageFailure::damaged, reason);
  if (writes) {
    release(image);
    return -1;
  }
  ImageFile f;
  f.image = std::move(image);
  f.broken = true;
  f.broken_reason = reason;
  return new_handle(std::move(f));
}

int open_file(const std::string& path, const std::string& inner, OpenMode mode) {
  int volume = 0;
  std::vector<std::string> names;
  if (!parse_inner_path(inner, &volume, &names) || names.empty()) {
    return fail(ImageFailure::not_found, ENOENT);
  }
  const bool writes = mode != OpenMode::read;
  ImageRef image = open_image(path, writes);
  if (!image) return -1;
  const ImageSource& disk = image->disk;
  const bool* unreadable = image->read.failed.get();
  if (*unreadable) return broken_handle(std::move(image), writes, kUnreadable);
  if (image->check == ImageCheck::not_image) {
    release(image);
    return fail(ImageFailure::not_found, kNotImage);
  }
  if (image->check == ImageCheck::damaged) {
    const char* reason = image->reason;
    return broken_handle(std::move(image), writes, reason);
  }
  if (writes && image->layout.write_protected) {
    const char* why = protected_reason(image->layout);
    release(image);
    return fail(ImageFailure::read_only, why);
  }
  const Slot* slot = nullptr;
  for (const Slot& s : image->slots) {
    if (s.letter == 'A' + volume) slot = &s;
  }
  if (!slot && letter_is_fat32(image->slots, volume)) return broken_handle(std::move(image), writes, kFat32);
  if (!slot) {
    release(image);
    return fail(ImageFailure::not_found, kNoDrive);
  }
  if (slot->partition->damage) return broken_handle(std::move(image), writes, slot->partition->damage);
  FatVolume own;
  FatEntry entry;
  std::vector<FileExtent> extents;
  const char* reason = "";
  FatCheck found;
  if (writes) {
    ++image_writes;
    found = open_fat_volume(disk, slot->partition->offset, slot->limit, &own, &reason, slot->boot());
    if (found == FatCheck::ok) found = find_file(disk, own, names, &entry, &reason);
    if (found == FatCheck::ok) found = file_extents(own, entry, &extents, &reason);
    // A patch in place changes every file that shares the file's clusters,
    // and goes only into a volume that holds together.
    if (found == FatCheck::ok) found = check_volume_whole(disk, own, &reason);
  } else {
    // Read once for all the files a command reads of the volume.
    auto known = image->read_volumes.find(slot->letter);
    if (known != image->read_volumes.end() && known->second.writes != image_writes) {
      image->read_volumes.erase(known);
      known = image->read_volumes.end();
    }
    if (known == image->read_volumes.end()) {
      known = image->read_volumes.try_emplace(slot->letter).first;
      OpenedImage::ReadVolume& read = known->second;
      read.writes = image_writes;
      read.opened =
          open_fat_volume(disk, slot->partition->offset, slot->limit, &read.fat, &read.reason, slot->boot());
    }
    OpenedImage::ReadVolume& read = known->second;
    found = read.opened;
    reason = read.reason;
    if (found == FatCheck::ok) found = find_file(disk, read.fat, &read.lookup, names, &entry, &reason);
    if (found == FatCheck::ok) found = file_extents(read.fat, entry, &extents, &reason);
    // A volume that could not be read is read again next time.
    if (*unreadable || (found != FatCheck::ok && found != FatCheck::not_found)) image->read_volumes.erase(known);
  }
  if (*unreadable) return broken_handle(std::move(image), writes, kUnreadable);
  if (found == FatCheck::not_found) {
    release(image);
    return fail(ImageFailure::not_found, ENOENT);
  }
  if (found != FatCheck::ok) return broken_handle(std::move(image), writes, reason);
  if (writes && (entry.attributes & FAT_READ_ONLY)) {
    release(image);
    return fail(ImageFailure::read_only, N_("the file has the read-only attribute"));
  }
  // Another program holding the image is looked for when the bytes go in,
  // not here: a question may come between the two.
  ImageFile f;
  f.image = std::move(image);
  f.writable = writes;
  f.size = entry.size;
  f.extents = extents;
  return new_handle(std::move(f));
}

// Lays bytes of the file, from offset, over what the image holds, as the
// extents map them; calls put(image offset, bytes, count) for each piece.
template <typename Put>
void map_range(const ImageFile& f, uint64_t offset, size_t count, Put put) {
  uint64_t file_at = 0;
  size_t done = 0;
  for (const FileExtent& e : f.extents) {
    if (done == count) break;
    const uint64_t want = offset + done;
    if (want < file_at + e.length) {
      const uint64_t into = want - file_at;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(e.length - into, count - done));
      put(e.at + into, done, n);
      done += n;
    }
    file_at += e.length;
  }
}

// A read of a damaged image fails for the reason found at its open, which
// another file's failure may have replaced since.
bool broken(ImageFile* f) {
  if (!f) return true;
  if (f->broken) fail(ImageFailure::damaged, f->broken_reason);
  return f->broken;
}

}  // namespace

ImageFailure image_failure() { return failure; }
void clear_image_failure() {
  failure = ImageFailure::none;
  failure_where.clear();
  failure_where_reason = nullptr;
}
std::string image_failure_where() {
  const bool current = dos_extended_error() == DOS_ERROR_REASON && failure_where_reason &&
                       dos_error_reason() == failure_where_reason;
  return current ? failure_where : std::string();
}
void allow_writing_while_open(bool allowed) { writing_while_open_allowed = allowed; }

void begin_image_session(const char* will_write) {
  end_image_session();
  host_remember_busy_files(true);
  in_session = true;
  session_will_write = will_write ? will_write : "";
}

void image_session_will_write(const char* will_write) {
  if (in_session) session_will_write = will_write ? will_write : "";
}

void end_image_session() {
  host_remember_busy_files(false);
  in_session = false;
  session_will_write.clear();
  session_images.clear();  // each closed once no file in it is open any more
  session_folders.clear();
  session_identities.clear();
}

namespace {

// Whether the host may hold a file named path, "::" and all, as
// resolve_dos_path would find it; a path it cannot tell of is resolved.
bool host_names(const char* path) {
  std::string host;
  if (!in_session) return resolve_dos_path(path, &host) == PathLookup::found;
  const std::string whole = path;
  const size_t colons = whole.find("::");
  const size_t separator = whole.find_last_of("\\/", colons);
  const std::string folder =
      separator == std::string::npos ? std::string() : whole.substr(0, separator == 0 ? 1 : separator);
  if (folder.find(':') != std::string::npos) return resolve_dos_path(path, &host) == PathLookup::found;
  auto known = session_folders.find(folder);
  if (known == session_folders.end()) {
    std::string host_folder = ".";
    if (!folder.empty() && resolve_dos_path(folder.c_str(), &host_folder) != PathLookup::found) {
      return resolve_dos_path(path, &host) == PathLookup::found;
    }
    HostDirectory* d = host_directory_open(host_folder);
    if (!d) return resolve_dos_path(path, &host) == PathLookup::found;
    bool any = false;
    bool failed = false;
    while (const char* name = host_directory_next(d, &failed)) {
      if (std::strstr(name, "::")) any = true;
    }
    host_directory_close(d);
    if (failed) return resolve_dos_path(path, &host) == PathLookup::found;
    known = session_folders.emplace(folder, any).first;
  }
  return known->second && resolve_dos_path(path, &host) == PathLookup::found;
}

}  // namespace

bool open_in_image(const char* path, OpenMode mode, int* handle) {
  failure = ImageFailure::none;
  if (!path || !std::strstr(path, "::")) return false;
  if (host_names(path)) return false;
  std::string image, inner;
  split_image_path(path, &image, &inner);
  *handle = open_file(image, inner, mode);
  // A file not there is not one that failed to be read, whatever a wait
  // for the image's lock left in errno.
  if (*handle < 0 && failure == ImageFailure::not_found) errno = ENOENT;
  return true;
}

bool is_image_handle(int handle) { return file_of(handle) != nullptr; }

bool image_seek(int handle, uint32_t offset) {
  ImageFile* f = file_of(handle);
  if (broken(f)) return false;
  f->position = offset;
  return true;
}

long image_read(int handle, void* buffer, size_t count) {
  ImageFile* f = file_of(handle);
  if (broken(f)) return -1;
  if (f->position >= f->size) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, f->size - f->position));
  auto* out = static_cast<char*>(buffer);
  bool ok = true;
  map_range(*f, f->position, n, [&](uint64_t at, size_t into, size_t length) {
    ok = ok && f->image->disk.read(at, out + into, length);
  });
  if (!ok) return fail(ImageFailure::damaged, kUnreadable);
  // What this handle wrote and has not yet committed reads back as written.
  map_range(*f, f->position, n, [&](uint64_t at, size_t into, size_t length) {
    for (const ImageRange& r : f->pending) {
      const std::string_view bytes = range_bytes(r);
      const uint64_t from = std::max(at, r.at), to = std::min(at + length, r.at + bytes.size());
      if (from < to) std::memcpy(out + into + (from - at), bytes.data() + (from - r.at), to - from);
    }
  });
  f->position += n;
  return static_cast<long>(n);
}

bool image_write(int handle, const void* buffer, size_t count) {
  const ImageWriteCount counted;
  ImageFile* f = file_of(handle);
  if (!f || f->broken || !f->writable || f->write_failed) return false;
  // A file in an image is patched, never made longer.
  if (f->position > f->size || count > f->size - f->position) {
    f->write_failed = true;
    f->pending.clear();
    fail(ImageFailure::write_failed, N_("a write would make the file in the image longer"));
    return false;
  }
  const auto* in = static_cast<const char*>(buffer);
  map_range(*f, f->position, count, [&](uint64_t at, size_t into, size_t length) {
    f->pending.push_back(ImageRange{at, std::string(in + into, length)});
  });
  f->position += count;
  return true;
}

long image_file_size(int handle) {
  ImageFile* f = file_of(handle);
  if (broken(f)) return -1;
  return static_cast<long>(f->size);
}

bool image_commit(int handle) {
  const ImageWriteCount counted;
  ImageFile* f = file_of(handle);
  if (broken(f)) return false;
  if (f->write_failed) return false;
  if (f->pending.empty()) {
    if (!f->writable || fs().sync(f->image->fd) == 0) return true;
    fail(ImageFailure::write_failed, errno);
    return false;
  }
  bool ok = true;
  std::vector<ImageRange> ranges;
  if (held_elsewhere(*f->image)) {
    fail(ImageFailure::in_use, kInUse);
    ok = false;
  } else if (!in_file(f->image->layout, std::move(f->pending), &ranges)) {
    ok = false;
  } else if (!write_ranges_all_or_nothing(f->image->fd, std::move(ranges))) {
    failure = ImageFailure::write_failed;  // the system's reason, kept by the write
    ok = false;
  }
  f->pending.clear();
  // After a failure the image holds what it held: nothing more goes in.
  if (!ok) f->write_failed = true;
  if (ok) read_again(f->image.get());
  return ok;
}

bool image_close(int handle) {
  ImageFile* f = file_of(handle);
  if (!f) return false;
  bool ok = true;
  if (!f->pending.empty()) ok = image_commit(handle);
  ImageRef image = std::move(f->image);
  open_files.erase(handle);
  if (!release(image) && ok) {
    fail(ImageFailure::write_failed, errno);
    ok = false;
  }
  return ok;
}

bool names_file_in_image(const char* path) {
  if (!path || !std::strstr(path, "::")) return false;
  return !host_names(path);
}

namespace {

// Whether a file (or anything else) of the last name stands in the
// directory the names lead to, on the volume as it is now.
bool name_taken(const ImageSource& disk, const FatVolume& fat, const std::vector<std::string>& names) {
  FatEntry entry;
  const char* reason = "";
  return find_file(disk, fat, names, &entry, &reason) != FatCheck::not_found;
}

}  // namespace

bool image_write_file(const char* path, std::string_view bytes, bool may_replace) {
  const ImageWriteCount counted;
  failure = ImageFailure::none;
  std::string image, inner;
  int volume = 0;
  std::vector<std::string> names;
  if (!names_file_in_image(path) || !split_image_path(path, &image, &inner)) {
    fail(ImageFailure::not_found, ENOENT);
    return false;
  }
  if (!parse_inner_path(inner, &volume, &names)) {
    fail(ImageFailure::write_failed, N_("not an 8.3 name"));
    return false;
  }
  if (names.empty()) {
    fail(ImageFailure::not_found, ENOENT);
    return false;
  }
  if (const char* why = unopenable_name(names.back())) {
    fail(ImageFailure::write_failed, why);
    return false;
  }
  ImageRef opened = open_image(image, true);
  if (!opened) return false;
  const bool* unreadable = opened->read.failed.get();
  const DiskLayout& layout = opened->layout;
  const ImageCheck check = opened->check;
  const std::vector<Slot>& slots = opened->slots;
  const ImageSource& disk = opened->disk;
  const char* reason = opened->reason;
  const int fd = opened->fd;
  bool ok = false;
  const Slot* slot = nullptr;
  for (const Slot& s : slots) {
    if (s.letter == 'A' + volume) slot = &s;
  }
  FatVolume fat;
  if (*unreadable) {
    fail(ImageFailure::damaged, kUnreadable);
  } else if (check == ImageCheck::damaged) {
    fail(ImageFailure::damaged, reason);
  } else if (layout.write_protected) {
    fail(ImageFailure::read_only, protected_reason(layout));
  } else if (!slot && letter_is_fat32(slots, volume)) {
    fail(ImageFailure::damaged, kFat32);
  } else if (check == ImageCheck::not_image) {
    fail(ImageFailure::not_found, kNotImage);
  } else if (!slot) {
    fail(ImageFailure::not_found, kNoDrive);
  } else if (slot->partition->damage) {
    fail(ImageFailure::damaged, slot->partition->damage);
  } else if (open_fat_volume(disk, slot->partition->offset, slot->limit, &fat, &reason, slot->boot()) !=
                 FatCheck::ok ||
             check_volume_whole(disk, fat, &reason) != FatCheck::ok) {
    fail(ImageFailure::damaged, *unreadable ? kUnreadable : reason);
  } else if (!may_replace && name_taken(disk, fat, names)) {
    fail(ImageFailure::exists, N_("a file of that name is there already"));
  } else if (held_elsewhere(*opened)) {
    fail(ImageFailure::in_use, kInUse);
  } else {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::vector<ImageRange> ranges;
    std::vector<ImageRange> in_image;
    mark_clusters_not_held(layout, &fat);
    const FatWrite planned = plan_file_write(disk, fat, names, bytes, local, &ranges, &reason);
    if (*unreadable) {
      fail(ImageFailure::damaged, kUnreadable);
    } else if (planned == FatWrite::ok) {
      ok = in_file(layout, std::move(ranges), &in_image) && write_ranges_all_or_nothing(fd, std::move(in_image));
      if (!ok) failure = ImageFailure::write_failed;  // the container's or the system's reason, kept
      if (ok) read_again(opened.get());
    } else if (planned == FatWrite::not_found) {
      fail(ImageFailure::not_found, ENOENT);
    } else if (planned == FatWrite::read_only) {
      fail(ImageFailure::read_only, reason);
    } else if (planned == FatWrite::damaged) {
      fail(ImageFailure::damaged, reason);
    } else {
      fail(ImageFailure::write_failed, reason);
    }
  }
  // On the device already: a close that fails changes nothing of that.
  release(opened);
  return ok;
}

bool is_disk_image(const char* path) {
  failure = ImageFailure::none;
  ImageRef image = open_image(path ? path : "", false);
  if (!image) return false;
  // Unreadable, it may well be an image: what reads it next fails as well.
  const bool image_or_unreadable = image->check != ImageCheck::not_image || *image->read.failed;
  release(image);
  return image_or_unreadable;
}

namespace {

// Every file under the directory, depth first, each directory once. A
// directory that cannot be read is left out, and the first such damage
// kept in *damage: the rest is listed still.
void walk(const ImageSource& source, const FatVolume& fat, uint16_t dir, const std::string& prefix, int depth,
          std::vector<bool>* seen, std::vector<std::string>* files, const char** damage) {
  std::vector<FatEntry> entries;
  const char* reason = "";
  const auto damaged = [damage](const char* why) {
    if (!*damage) *damage = why;
  };
  if (read_directory(source, fat, dir, &entries, &reason) != FatCheck::ok) return damaged(reason);
  for (const FatEntry& e : entries) {
    if (e.attributes & FAT_VOLUME_LABEL) continue;
    const std::string name = short_name_text(e.name);
    if (name == "." || name == "..") continue;
    if ((e.attributes & FAT_DIRECTORY) == 0) {
      files->push_back(prefix + name);
      continue;
    }
    if (e.first_cluster < 2 || e.first_cluster >= fat.clusters + 2) {
      damaged(N_("a directory entry points outside the volume"));
      continue;
    }
    if ((*seen)[e.first_cluster] || depth > 32) {
      damaged(N_("the directories loop"));
      continue;
    }
    (*seen)[e.first_cluster] = true;
    walk(source, fat, e.first_cluster, prefix + name + "\\", depth + 1, seen, files, damage);
  }
}

std::string type_text(uint8_t sid) {
  char text[16];
  std::snprintf(text, sizeof text, "type 0x%02X", sid);
  return text;
}

}  // namespace

bool list_disk_image(const char* path, std::vector<ImageVolumeInfo>* volumes, std::string* container) {
  volumes->clear();
  if (container) container->clear();
  failure = ImageFailure::none;
  ImageRef image = open_image(path ? path : "", false);
  if (!image) return false;
  const char* reason = image->reason;
  const ImageCheck check = image->check;
  bool ok = check == ImageCheck::ok;
  if (check == ImageCheck::not_image) fail(ImageFailure::not_found, kNotImage);
  if (check == ImageCheck::damaged) fail(ImageFailure::damaged, reason);
  const ImageSource& disk = image->disk;
  if (ok && container) *container = image_format_name(image->layout.format);
  if (ok) {
    for (const Slot& slot : image->slots) {
      ImageVolumeInfo info;
      info.letter = slot.letter;
      info.offset = slot.partition->offset;
      info.size = slot.partition->size;
      info.label = slot.partition->name;
      info.partition = !image->layout.floppy;
      info.system = slot.partition->sid;
      info.active = partition_active(slot.partition->sid);
      info.no_letter = slot.no_letter;
      info.bootable = image->layout.floppy || (slot.partition->mid & 0x80) != 0;
      if (slot.shape == FatCheck::fat32) info.kind = "FAT32";
      if (slot.shape == FatCheck::not_fat || slot.shape == FatCheck::damaged)
        info.kind = type_text(slot.partition->sid);
      if (slot.partition->damage) {
        info.damage = slot.partition->damage;
      } else if (slot.letter) {
        FatVolume fat;
        FatCheck opened =
            open_fat_volume(disk, slot.partition->offset, slot.limit, &fat, &reason, slot.boot());
        std::vector<FatEntry> root;
        if (opened == FatCheck::ok) opened = read_directory(disk, fat, 0, &root, &reason);
        if (opened == FatCheck::ok) {
          info.kind = fat.fat_bits == 12 ? "FAT12" : "FAT16";
          info.size = fat.size;
          const std::string label = volume_label(root);
          if (!label.empty()) info.label = label;
          std::vector<bool> seen(fat.clusters + 2, false);
          walk(disk, fat, 0, std::string(1, slot.letter) + ":\\", 0, &seen, &info.files, &info.damage);
        } else {
          info.damage = reason;
        }
      }
      volumes->push_back(info);
    }
  }
  // The first damage is the reason of the listing's failure.
  for (const ImageVolumeInfo& v : *volumes) {
    if (v.damage) {
      fail(ImageFailure::damaged, v.damage);
      break;
    }
  }
  if (*image->read.failed) {
    // A file not known to be an image fails for the system's reason.
    if (check == ImageCheck::not_image) {
      fail(ImageFailure::damaged, *image->read.error);
    } else {
      fail(ImageFailure::damaged, kUnreadable);
    }
    ok = false;
  }
  release(image);
  return ok;
}
