#include "web/web_files.h"

#include <emscripten.h>
#include <fcntl.h>

#include <cerrno>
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
  const bytes = FS.readFile(UTF8ToString(from));
  return (await Module.kanatuneHost.handBack(UTF8ToString(target), bytes)) ? 1 : 0;
});
// clang-format on

namespace {

class WebFiles : public FileSystem {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    const int fd = host().open(path, flags, mode);
    if (fd >= 0 && (flags & O_ACCMODE) != O_RDONLY && web_handed_back(path)) written_[fd] = path;
    return fd;
  }
  // A change in place is done once flushed: the journal's own flush, and
  // that of a roll-back, bring the file to what the user's file must hold.
  int sync(int fd) override {
    const auto it = written_.find(fd);
    if (it != written_.end() && !web_hand_back(it->second.c_str(), it->second.c_str())) return refused();
    return host().sync(fd);
  }
  int close(int fd) override {
    written_.erase(fd);
    return host().close(fd);
  }
  // A new text takes the file's place: the user's file first.
  int rename(const char* from, const char* to) override {
    if (web_handed_back(to) && !web_hand_back(to, from)) return refused();
    return host().rename(from, to);
  }

  ssize_t read(int fd, void* buffer, size_t count) override { return host().read(fd, buffer, count); }
  ssize_t write(int fd, const void* buffer, size_t count) override { return host().write(fd, buffer, count); }
  off_t seek(int fd, off_t offset) override { return host().seek(fd, offset); }
  int truncate(int fd, off_t length) override { return host().truncate(fd, length); }
  int unlink(const char* path) override { return host().unlink(path); }
  int fstat(int fd, struct stat* st) override { return host().fstat(fd, st); }
  int fchown(int fd, uid_t owner, gid_t group) override { return host().fchown(fd, owner, group); }
  int fchmod(int fd, mode_t mode) override { return host().fchmod(fd, mode); }
  int lock(int fd, short type) override { return host().lock(fd, type); }
  int rename_noreplace(const char* from, const char* to) override { return host().rename_noreplace(from, to); }
  ssize_t flistxattr(int fd, char* list, size_t size) override { return host().flistxattr(fd, list, size); }
  ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) override {
    return host().fgetxattr(fd, name, value, size);
  }
  int fsetxattr(int fd, const char* name, const void* value, size_t size) override {
    return host().fsetxattr(fd, name, value, size);
  }  int fremovexattr(int fd, const char* name) override { return host().fremovexattr(fd, name); }


 private:
  static FileSystem& host() { return host_file_system(); }
  static int refused() {
    errno = EBUSY;
    return -1;
  }
  std::map<int, std::string> written_;  // the user's files open for writing
};

}  // namespace

FileSystem* web_files() {
  static WebFiles files;
  return &files;
}
