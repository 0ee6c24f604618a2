#include "web/web_files.h"

#include <emscripten.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>

// clang-format off
// Whether the page hands the file at path back to a file of the user's disk.
EM_JS(int, web_handed_back, (const char* path), {
  const host = Module.kanatuneHost;
  return host && host.handedBack && host.handedBack(UTF8ToString(path)) ? 1 : 0;
});
// The bytes of the file at from go back to the user's file behind target;
// 0 when the page could not put them there.
EM_ASYNC_JS(int, web_hand_back, (const char* target, const char* from), {
  return (await Module.kanatuneHost.handBack(UTF8ToString(target), UTF8ToString(from))) ? 1 : 0;
});
// Every other file the program writes goes back as a download, once the
// command is over: the page is told its path when it is closed or renamed.
EM_JS(void, web_wrote, (const char* path), {
  Module.kanatuneHost.wrote(UTF8ToString(path));
});
// A file the page reads from the user's disk in pieces (its MEMFS node is
// only a stand-in): its number, or -1.
EM_JS(int, web_piece_file, (const char* path), {
  return Module.kanatuneHost.pieceFile(UTF8ToString(path));
});
// Up to count bytes at offset, as the page has them (the user's file with
// the changes written since); how many, -1 when the file cannot be read.
EM_ASYNC_JS(int, web_read_piece, (int file, double offset, uint8_t* buffer, int count), {
  const bytes = await Module.kanatuneHost.readPiece(file, offset, count);
  if (!bytes) return -1;
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});
EM_JS(void, web_write_piece, (int file, double offset, const uint8_t* bytes, int count), {
  Module.kanatuneHost.writePiece(file, offset, HEAPU8.slice(bytes, bytes + count));
});
EM_JS(double, web_piece_size, (int file), { return Module.kanatuneHost.pieceSize(file); });
EM_JS(void, web_truncate_pieces, (int file, double length), { Module.kanatuneHost.truncatePieces(file, length); });
// The changes go into the user's file, only the ranges written; 0 when the
// page could not put them there.
EM_ASYNC_JS(int, web_hand_back_pieces, (int file), {
  return (await Module.kanatuneHost.handBackPieces(file)) ? 1 : 0;
});
// clang-format on

namespace {

// Where a file read in pieces stands: the page's number and the offset.
struct PieceFile {
  int file;
  off_t at;
};

class WebFiles : public FileSystem {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    const int fd = host().open(path, flags, mode);
    if (fd < 0) return fd;
    const int piece_file = web_piece_file(path);
    if (piece_file >= 0) {
      pieces_[fd] = {piece_file, 0};
      if (flags & O_TRUNC) web_truncate_pieces(piece_file, 0);
    }
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT)) {
      if (web_handed_back(path)) {
        written_[fd] = path;
      } else {
        downloaded_[fd] = path;
      }
    }
    return fd;
  }
  // A change in place is done once flushed: the journal's own flush, and
  // that of a roll-back, bring the file to what the user's file must hold.
  int sync(int fd) override {
    const auto it = written_.find(fd);
    if (it != written_.end()) {
      PieceFile* p = piece(fd);
      if (!(p ? web_hand_back_pieces(p->file) : web_hand_back(it->second.c_str(), it->second.c_str()))) {
        return refused();
      }
    }
    return host().sync(fd);
  }
  int close(int fd) override {
    written_.erase(fd);
    pieces_.erase(fd);
    const auto it = downloaded_.find(fd);
    if (it != downloaded_.end()) {
      web_wrote(it->second.c_str());
      downloaded_.erase(it);
    }
    return host().close(fd);
  }
  // A new text takes the file's place: the user's file first.
  int rename(const char* from, const char* to) override {
    if (web_handed_back(to) && !web_hand_back(to, from)) return refused();
    const int done = host().rename(from, to);
    if (done == 0) web_wrote(to);
    return done;
  }

  ssize_t read(int fd, void* buffer, size_t count) override {
    PieceFile* p = piece(fd);
    if (!p) return host().read(fd, buffer, count);
    // One piece at a time: the page's copy of it is made whole first.
    const int n = web_read_piece(p->file, static_cast<double>(p->at), static_cast<uint8_t*>(buffer),
                                 static_cast<int>(std::min<size_t>(count, kPiece)));
    if (n < 0) {
      errno = EIO;
      return -1;
    }
    p->at += n;
    return n;
  }
  ssize_t write(int fd, const void* buffer, size_t count) override {
    PieceFile* p = piece(fd);
    if (!p) return host().write(fd, buffer, count);
    const int n = static_cast<int>(std::min<size_t>(count, kPiece));
    web_write_piece(p->file, static_cast<double>(p->at), static_cast<const uint8_t*>(buffer), n);
    p->at += n;
    return n;
  }
  off_t seek(int fd, off_t offset) override {
    PieceFile* p = piece(fd);
    if (!p) return host().seek(fd, offset);
    if (offset < 0) {
      errno = EINVAL;
      return -1;
    }
    return p->at = offset;
  }
  int truncate(int fd, off_t length) override {
    PieceFile* p = piece(fd);
    if (!p) return host().truncate(fd, length);
    web_truncate_pieces(p->file, static_cast<double>(length));
    return 0;
  }
  int fstat(int fd, struct stat* st) override {
    const int done = host().fstat(fd, st);
    if (PieceFile* p = piece(fd); p && done == 0) st->st_size = static_cast<off_t>(web_piece_size(p->file));
    return done;
  }
  int unlink(const char* path) override { return host().unlink(path); }
  int fchown(int fd, uid_t owner, gid_t group) override { return host().fchown(fd, owner, group); }
  int fchmod(int fd, mode_t mode) override { return host().fchmod(fd, mode); }
  int lock(int fd, short type) override { return host().lock(fd, type); }
  int rename_noreplace(const char* from, const char* to) override {
    const int done = host().rename_noreplace(from, to);
    if (done == 0) web_wrote(to);
    return done;
  }
  ssize_t flistxattr(int fd, char* list, size_t size) override { return host().flistxattr(fd, list, size); }
  ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) override {
    return host().fgetxattr(fd, name, value, size);
  }
  int fsetxattr(int fd, const char* name, const void* value, size_t size) override {
    return host().fsetxattr(fd, name, value, size);
  }
  int fremovexattr(int fd, const char* name) override { return host().fremovexattr(fd, name); }

 private:
  static constexpr size_t kPiece = 1 << 20;  // what one call reads or writes at most
  static FileSystem& host() { return host_file_system(); }
  PieceFile* piece(int fd) {
    const auto it = pieces_.find(fd);
    return it == pieces_.end() ? nullptr : &it->second;
  }
  static int refused() {
    errno = EBUSY;
    return -1;
  }
  std::map<int, std::string> written_;     // the user's files open for writing
  std::map<int, std::string> downloaded_;  // every other file open for writing
  std::map<int, PieceFile> pieces_;        // the files read in pieces
};

}  // namespace

FileSystem* web_files() {
  static WebFiles files;
  return &files;
}
