#include "dos/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dos/dos_error.h"
#include "dos/dos_path.h"
#include "dos/dos_stream.h"
#include "dos/file_system.h"
#include "dos/image_file.h"

namespace {

FileSystem& fs() { return file_system(); }

// The reason of a failure, for the messages that follow it.
bool fail_with(int code) {
  dos_set_error(code);
  return false;
}
int fail_with_errno() {
  dos_set_error(errno);
  return -1;
}

// While something is being written, the signals that would end the program
// wait, so that no file is left half written; the faults that a bug raises
// cannot wait. A file-size limit makes the write fail rather than end the
// program: the signal it raises is ignored then (a blocked one would only
// wait to end the program afterwards).
int writing = 0;
sigset_t mask_before_writing;
struct sigaction xfsz_before_writing;

void begin_writing() {
  if (writing++ > 0) return;
  sigset_t held;
  sigfillset(&held);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGXFSZ}) sigdelset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &mask_before_writing);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &xfsz_before_writing);
}

void end_writing() {
  if (writing == 0 || --writing > 0) return;
  sigaction(SIGXFSZ, &xfsz_before_writing, nullptr);
  sigprocmask(SIG_SETMASK, &mask_before_writing, nullptr);  // what waited happens now
}

// The handles open for writing, each holding the signals until it closes.
std::vector<int> write_handles;

// Without any write permission bit a file is read-only, for root too.
bool read_only(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Opens an existing regular file. Anything else is refused before it is
// opened: opening a device acts on it (a serial line's modem signals, a
// watchdog's timer). O_NONBLOCK keeps a FIFO put in its place meanwhile from
// stalling the program before fstat finds it. *opened receives its status.
int open_regular(const std::string& host_path, int access, struct stat* opened = nullptr) {
  struct stat before;
  if (stat(host_path.c_str(), &before) != 0) return fail_with_errno();
  if (!S_ISREG(before.st_mode)) {
    fail_with(S_ISDIR(before.st_mode) ? EISDIR : DOS_ERROR_NOT_A_FILE);
    return -1;
  }
  const bool writes = (access & O_ACCMODE) != O_RDONLY;
  if (writes && read_only(before)) {
    fail_with(DOS_ERROR_READ_ONLY);
    return -1;
  }
  const int fd = fs().open(host_path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return fail_with_errno();
  struct stat st;
  if (fs().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writes && read_only(st))) {
    fail_with(errno);
    fs().close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    fail_with(errno);
    fs().close(fd);
    return -1;
  }
  if (opened) *opened = st;
  return fd;
}

int open_existing(const char* path, int access) {
  std::string host;
  if (resolve_dos_path(path, &host) != PathLookup::found) {
    fail_with(ENOENT);
    return -1;
  }
  return open_regular(host, access);
}

long read_some(int fd, void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t total = 0;
  while (total < count) {
    const ssize_t n = fs().read(fd, out + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_with_errno();
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<long>(total);
}

bool write_all(int fd, const void* buffer, size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = fs().write(fd, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_with(errno);
    }
    if (n == 0) return fail_with(ENOSPC);
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string real_path(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return {};
  std::string s(r);
  std::free(r);
  return s;
}

// The file that writing to host_path would change: a symbolic link is
// followed to its last target, which may not exist yet; its directory is
// given by its real name. Empty when there is no such place.
std::string final_target(std::string host_path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(host_path.c_str(), &st) != 0) {
      if (errno != ENOENT) return {};
      const std::string dir = real_path(parent_of(host_path));
      if (dir.empty()) return {};
      return (dir == "/" ? "" : dir) + "/" + name_of(host_path);
    }
    if (!S_ISLNK(st.st_mode)) return real_path(host_path);
    char link[PATH_MAX];
    const ssize_t n = readlink(host_path.c_str(), link, sizeof link - 1);
    if (n < 0) return {};
    link[n] = '\0';
    host_path = link[0] == '/' ? std::string(link) : parent_of(host_path) + "/" + link;
  }
  return {};
}

// The new text is written beside the target under a hidden name that tells
// whose it is: ".NAME.kanatune-PID". No other program makes such a name.
constexpr char kTempMarker[] = ".kanatune-";

std::string temp_prefix(const std::string& target) {
  std::string name = name_of(target);
  if (name.size() > 200) name.resize(200);
  return "." + name + kTempMarker;
}

std::string temp_name(const std::string& target) {
  return parent_of(target) + "/" + temp_prefix(target) + std::to_string(getpid());
}

// Removes what a process killed while writing the target left beside it: a
// temporary file of ours whose process is gone (or is this one, which writes
// one file at a time).
void remove_stale_temporaries(const std::string& target) {
  const std::string dir = parent_of(target);
  const std::string prefix = temp_prefix(target);
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(digits.c_str()));
    struct stat st;
    const std::string path = dir + "/" + name;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH)) stale.push_back(path);
  }
  closedir(d);
  for (const std::string& path : stale) fs().unlink(path.c_str());
}

// Syncs the directory, so that a rename outlives a crash. The new text is
// in place already: a directory that cannot be synced changes nothing of
// that, and the write has succeeded all the same.
void sync_directory(const std::string& dir) {
  const int fd = fs().open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  fs().sync(fd);
  fs().close(fd);
}

constexpr size_t kStreamBuffer = 4096;
// A written stream's writes start small, as most text files are, and
// double up to the largest.
constexpr size_t kWriteBuffer = 256 * 1024;

}  // namespace

struct TextWriter {
  int fd = -1;
  // In place: the target itself, its old text and the whole new text, which
  // goes in only when complete. Else the temporary file, streamed.
  bool in_place = false;
  // Straight to a stream (standard output, a FIFO): no file beside it; the
  // descriptor is ours to close unless it is standard output.
  bool stream = false;
  bool own_fd = false;
  std::string old_text;
  std::string new_text;
  std::string temp_path;
  std::string target_path;
  size_t used = 0;
  size_t next_write = kStreamBuffer;  // the buffer's size for now
  bool failed = false;
  // Into a disk image: the whole new text, put in at close.
  bool in_image = false;
  std::string image_path;
  char buffer[kWriteBuffer];
};

int dos_open(const char* path, OpenMode mode) {
  if (int image_handle; open_in_image(path, mode, &image_handle)) return image_handle;
  if (mode == OpenMode::read) return open_existing(path, O_RDONLY);
  begin_writing();
  const int fd = open_existing(path, mode == OpenMode::write ? O_WRONLY : O_RDWR);
  if (fd < 0) {
    end_writing();
    return -1;
  }
  write_handles.push_back(fd);
  return fd;
}

bool dos_seek(int handle, uint32_t offset) {
  if (is_image_handle(handle)) return image_seek(handle, offset);
  return fs().seek(handle, static_cast<off_t>(offset)) != static_cast<off_t>(-1) || fail_with(errno);
}

long dos_read(int handle, void* buffer, size_t count) {
  if (is_image_handle(handle)) return image_read(handle, buffer, count);
  return read_some(handle, buffer, count);
}

bool dos_read_exact(int handle, void* buffer, size_t count) {
  const long n = dos_read(handle, buffer, count);
  return n >= 0 && static_cast<size_t>(n) == count;
}

bool dos_write(int handle, const void* buffer, size_t count) {
  if (is_image_handle(handle)) return image_write(handle, buffer, count);
  return write_all(handle, buffer, count);
}

long dos_file_size(int handle) {
  if (is_image_handle(handle)) return image_file_size(handle);
  struct stat st;
  if (fs().fstat(handle, &st) != 0 || st.st_size > LONG_MAX) return -1;
  return static_cast<long>(st.st_size);
}

bool dos_commit(int handle) {
  if (is_image_handle(handle)) return image_commit(handle);
  return fs().sync(handle) == 0 || fail_with(errno);
}

bool dos_close(int handle) {
  if (is_image_handle(handle)) return image_close(handle);
  const bool closed = fs().close(handle) == 0 || fail_with(errno);
  for (size_t i = 0; i < write_handles.size(); ++i) {
    if (write_handles[i] != handle) continue;
    write_handles.erase(write_handles.begin() + static_cast<long>(i));
    end_writing();
    break;
  }
  return closed;
}

namespace {

// A temporary file beside the target that can take the target's place and
// be, to the byte and the owner, what the old file was but for its text.
// False when the directory takes no new file or the owner, group or mode
// would not be the same.
bool make_temporary(TextWriter* w, const struct stat* old) {
  remove_stale_temporaries(w->target_path);
  w->temp_path = temp_name(w->target_path);
  // A new file gets 0666 less the umask from open itself.
  const int fd = fs().open(w->temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           old ? 0600 : 0666);
  if (fd < 0) return fail_with(errno);
  if (old) {
    // Only root may give a file away; a user may still keep its group.
    if (fs().fchown(fd, old->st_uid, old->st_gid) != 0) fs().fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    struct stat now;
    const bool same = fs().fchmod(fd, old->st_mode & 07777) == 0 && fs().fstat(fd, &now) == 0 &&
                      now.st_uid == old->st_uid && now.st_gid == old->st_gid;
    if (!same) {
      fail_with(errno);
      fs().close(fd);
      fs().unlink(w->temp_path.c_str());
      return false;
    }
  }
  w->fd = fd;
  return true;
}

bool read_whole(int fd, std::string* text) {
  char chunk[kStreamBuffer];
  for (;;) {
    const long n = read_some(fd, chunk, sizeof chunk);
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(chunk, static_cast<size_t>(n));
  }
}

TextWriter* give_up(TextWriter* w) {
  delete w;
  end_writing();
  return nullptr;
}

}  // namespace

TextWriter* text_create(const char* path) {
  // Into a disk image the text goes whole, once complete.
  if (names_file_in_image(path)) {
    auto* w = new (std::nothrow) TextWriter;
    if (!w) return nullptr;
    begin_writing();
    w->in_place = true;
    w->in_image = true;
    w->image_path = path;
    return w;
  }
  std::string host;
  if (resolve_dos_path(path, &host) == PathLookup::not_found) {
    fail_with(ENOENT);
    return nullptr;
  }
  const std::string target = final_target(host);
  if (target.empty()) {
    fail_with(errno);
    return nullptr;
  }
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    fail_with(errno);
    return nullptr;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    fail_with(S_ISDIR(st.st_mode) ? EISDIR : DOS_ERROR_NOT_A_FILE);
    return nullptr;
  }

  auto* w = new (std::nothrow) TextWriter;
  if (!w) return nullptr;
  begin_writing();
  w->target_path = target;
  if (!exists) return make_temporary(w, nullptr) ? w : give_up(w);

  // The new text takes the place of the old file, so the old file must be
  // one that may be written: a read-only file stays read-only.
  struct stat old;
  const int fd = open_regular(target, O_RDWR, &old);
  if (fd < 0) return give_up(w);
  // A hard link would keep the old text under its other names.
  if (old.st_nlink <= 1 && make_temporary(w, &old)) {
    fs().close(fd);
    return w;
  }
  w->in_place = true;
  w->fd = fd;
  if (!read_whole(fd, &w->old_text)) {
    fs().close(fd);
    return give_up(w);
  }
  return w;
}

namespace {

bool flush_writer(TextWriter* w) {
  if (w->failed) return false;
  if (w->used > 0 && !write_all(w->fd, w->buffer, w->used)) w->failed = true;
  w->used = 0;
  if (w->next_write < kWriteBuffer) {
    w->next_write *= 2;
  } else {
#if defined(SYNC_FILE_RANGE_WRITE) && !defined(__EMSCRIPTEN__)
    // A long text: the device starts on what is written while the rest is
    // made, and the flush at the close waits for less. Only a hint.
    sync_file_range(w->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  }
  return !w->failed;
}

#if defined(__GNUC__)
using Bytes = unsigned char __attribute__((vector_size(16)));
using Words = uint64_t __attribute__((vector_size(16)));

// The first lane of 0xFF in memory order, 16 for none.
size_t first_hit(Bytes hits) {
  const Words w = reinterpret_cast<Words>(hits);
  if ((w[0] | w[1]) == 0) return 16;
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(w[0] ? std::countr_zero(w[0]) : 64 + std::countr_zero(w[1])) / 8;
  } else {
    return static_cast<size_t>(w[0] ? std::countl_zero(w[0]) : 64 + std::countl_zero(w[1])) / 8;
  }
}
#endif

// Copies bytes into [out, out + room) with each LF as CR LF, for as long as
// room is left for 32 bytes and a CR LF; returns the bytes taken and puts
// what was written in *written. Runs up to a line end go 32 bytes at a
// time where the compiler offers vectors: a block is stored whole and
// counts up to its first LF.
size_t expand_line_ends(const char* in, size_t count, char* out, size_t room, size_t* written) {
  constexpr size_t kBlock = 32;
  size_t i = 0, o = 0;
  while (i < count && o + kBlock + 2 <= room) {
#if defined(__GNUC__)
    if (i + kBlock <= count) {
      Bytes low, high;
      std::memcpy(&low, in + i, 16);
      std::memcpy(&high, in + i + 16, 16);
      std::memcpy(out + o, &low, 16);
      std::memcpy(out + o + 16, &high, 16);
      const Bytes low_hits = low == '\n', high_hits = high == '\n';
      const Words any = reinterpret_cast<Words>(low_hits | high_hits);
      if ((any[0] | any[1]) == 0) {
        i += kBlock;
        o += kBlock;
        continue;
      }
      size_t at = first_hit(low_hits);
      if (at == 16) at += first_hit(high_hits);
      o += at;
      out[o++] = '\r';
      out[o++] = '\n';
      i += at + 1;
      continue;
    }
#endif
    if (in[i] == '\n') out[o++] = '\r';
    out[o++] = in[i++];
  }
  *written = o;
  return i;
}

// The bytes into the stream with each LF as CR LF.
bool put_text(TextWriter* w, const char* bytes, size_t count) {
  if (w->in_place) {
    // Runs up to each line end.
    while (count > 0) {
      const auto* lf = static_cast<const char*>(std::memchr(bytes, '\n', count));
      const size_t run = lf ? static_cast<size_t>(lf - bytes) : count;
      w->new_text.append(bytes, run);
      if (!lf) break;
      w->new_text += "\r\n";
      bytes += run + 1;
      count -= run + 1;
    }
    return true;
  }
  while (count > 0) {
    size_t written = 0;
    const size_t taken = expand_line_ends(bytes, count, w->buffer + w->used, w->next_write - w->used, &written);
    w->used += written;
    bytes += taken;
    count -= taken;
    if (count > 0 && !flush_writer(w)) return false;
  }
  return true;
}

// The file from its first byte holds text and nothing after it, on the device.
bool put_whole_file(int fd, const std::string& text) {
  return (fs().seek(fd, 0) == 0 && write_all(fd, text.data(), text.size()) &&
          fs().truncate(fd, static_cast<off_t>(text.size())) == 0 && fs().sync(fd) == 0) ||
         fail_with(errno);
}

bool close_in_place(TextWriter* w) {
  const bool written = put_whole_file(w->fd, w->new_text);
  // The old text back: it fits where it stood. The reason is the first failure's.
  const int reason = dos_extended_error();
  if (!written) put_whole_file(w->fd, w->old_text);
  if (!written) dos_set_error(reason);
  // Once on the device the text stays whatever close says.
  fs().close(w->fd);
  return written;
}

bool close_beside(TextWriter* w) {
  bool ok = flush_writer(w) && (fs().sync(w->fd) == 0 || fail_with(errno));
  ok = (fs().close(w->fd) == 0 || fail_with(errno)) && ok;
  ok = ok && (fs().rename(w->temp_path.c_str(), w->target_path.c_str()) == 0 || fail_with(errno));
  if (!ok) {
    fs().unlink(w->temp_path.c_str());
    return false;
  }
  sync_directory(parent_of(w->target_path));
  return true;
}

}  // namespace

bool text_write(TextWriter* writer, const char* bytes, size_t count) {
  if (!writer || writer->failed) return false;
  return put_text(writer, bytes, count);
}

bool close_stream(TextWriter* w) {
  bool ok = flush_writer(w);
  // Standard output may be a file; a pipe or a terminal cannot be synced.
  if (ok && fs().sync(w->fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) ok = fail_with(errno);
  if (w->own_fd) ok = (fs().close(w->fd) == 0 || fail_with(errno)) && ok;
  return ok;
}

TextWriter* text_create_stream(const char* path) {
  int fd = 1;
  if (path) {
    std::string host;
    if (resolve_dos_path(path, &host) != PathLookup::found) {
      fail_with(ENOENT);
      return nullptr;
    }
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
      fail_with(errno);
      return nullptr;
    }
    if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) {
      fail_with(DOS_ERROR_NOT_A_FILE);
      return nullptr;
    }
    // A FIFO opens once a reader is there.
    fd = fs().open(host.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
      fail_with(errno);
      return nullptr;
    }
  }
  auto* w = new (std::nothrow) TextWriter;
  if (!w) {
    if (path) fs().close(fd);
    return nullptr;
  }
  begin_writing();
  w->stream = true;
  w->own_fd = path != nullptr;
  w->fd = fd;
  return w;
}

bool text_close(TextWriter* writer) {
  if (!writer) return false;
  if (writer->failed) {
    text_abandon(writer);
    return false;
  }
  const bool ok = writer->stream     ? close_stream(writer)
                  : writer->in_image ? image_write_file(writer->image_path.c_str(), writer->new_text)
                  : writer->in_place ? close_in_place(writer)
                                     : close_beside(writer);
  delete writer;
  end_writing();
  return ok;
}

void text_abandon(TextWriter* writer) {
  if (!writer) return;
  if (writer->stream) {
    if (writer->own_fd) fs().close(writer->fd);
  } else {
    if (writer->fd >= 0) fs().close(writer->fd);
    if (!writer->in_place) fs().unlink(writer->temp_path.c_str());
  }
  delete writer;
  end_writing();
}
