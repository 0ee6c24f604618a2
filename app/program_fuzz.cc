// The whole program on the scripted machine, every key and console byte
// from the input, in a directory of its own with a driver D and a data
// file A. Whatever is typed: the program can always be left with ESC and Y,
// the screen holds only characters, the driver keeps its build, its size
// and every byte outside its blocks, and no file is left half written or
// beside another. Nothing outside the directory is ever written.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "app/main_menu.h"
#include "custom/custom_data.h"
#include "machine/cell_text.h"
#include "dos/file_system.h"
#include "machine/vram.h"
#include "screen/path_prompt.h"
#include "screen/text_screen.h"
#include "sysfile/driver_versions.h"
#include "testing/data_files.h"
#include "testing/files.h"
#include "testing/fuzz_support.h"
#include "testing/program_state.h"
#include "testing/scripted_machine.h"
#include "testing/synthetic_driver.h"

namespace {

constexpr int kDriverBuild = 3;
std::string sandbox;
std::string driver_image;

// Every key and console byte is the next input byte; once they are used
// up, ESC and Y in turn, which must lead out of the program.
class FuzzMachine : public ScriptedMachine {
 public:
  FuzzMachine(const uint8_t* data, size_t size) : in_(data, size) {}
  KeyEvent read_key() override { return KeyEvent{0x7F, next(kLeaveKeys[leaving_ % 2])}; }
  uint8_t read_console_byte() override { return next(0x1B); }

 private:
  static constexpr uint8_t kLeaveKeys[2] = {0x1B, 'Y'};
  uint8_t next(uint8_t when_done) {
    if (!in_.empty()) return in_.byte();
    FUZZ_CHECK(++leaving_ < 1000);  // ESC and Y lead out of every screen
    return when_done;
  }
  FuzzInput in_;
  int leaving_ = 0;
};

// The host's file system, but nothing outside the sandbox may be written.
class SandboxFileSystem final : public FileSystem {
 public:
  SandboxFileSystem() { install_file_system(this); }
  ~SandboxFileSystem() override { install_file_system(nullptr); }
  int open(const char* path, int flags, mode_t mode) override {
    const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC));
    if (writes && !inside(path)) return refuse();
    const int fd = host().open(path, flags, mode);
    if (fd >= 0 && writes) writable_.insert(fd);
    return fd;
  }
  ssize_t read(int fd, void* buffer, size_t count) override { return host().read(fd, buffer, count); }
  ssize_t write(int fd, const void* buffer, size_t count) override {
    FUZZ_CHECK(writable_.count(fd) == 1);
    return host().write(fd, buffer, count);
  }
  off_t seek(int fd, off_t offset) override { return host().seek(fd, offset); }
  int truncate(int fd, off_t length) override {
    FUZZ_CHECK(writable_.count(fd) == 1);
    return host().truncate(fd, length);
  }
  int sync(int fd) override { return host().sync(fd); }
  int close(int fd) override {
    writable_.erase(fd);
    return host().close(fd);
  }
  int rename(const char* from, const char* to) override {
    if (!inside(from) || !inside(to)) return refuse();
    return host().rename(from, to);
  }
  int unlink(const char* path) override {
    if (!inside(path)) return refuse();
    return host().unlink(path);
  }
  int fstat(int fd, struct stat* st) override { return host().fstat(fd, st); }
  int fchown(int fd, uid_t owner, gid_t group) override {
    FUZZ_CHECK(writable_.count(fd) == 1);
    return host().fchown(fd, owner, group);
  }
  int fchmod(int fd, mode_t mode) override {
    FUZZ_CHECK(writable_.count(fd) == 1);
    return host().fchmod(fd, mode);
  }
  int lock(int fd, short type) override { return host().lock(fd, type); }
  int rename_noreplace(const char* from, const char* to) override {
    if (!inside(from) || !inside(to)) return refuse();
    return host().rename_noreplace(from, to);
  }
  ssize_t flistxattr(int fd, char* list, size_t size) override { return host().flistxattr(fd, list, size); }
  ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) override {
    return host().fgetxattr(fd, name, value, size);
  }
  int fsetxattr(int fd, const char* name, const void* value, size_t size) override {
    FUZZ_CHECK(writable_.count(fd) == 1);
    return host().fsetxattr(fd, name, value, size);
  }  int fremovexattr(int fd, const char* name) override { return host().fremovexattr(fd, name); }


 private:
  static FileSystem& host() { return host_file_system(); }
  static int refuse() {
    errno = EACCES;
    return -1;
  }
  // The real place of path, a name that may not exist yet included.
  static bool inside(const std::string& path) {
    char real[PATH_MAX];
    std::string where;
    if (realpath(path.c_str(), real)) {
      where = real;
    } else {
      const size_t slash = path.rfind('/');
      const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
      if (!realpath(dir.c_str(), real)) return false;
      where = std::string(real) + "/" + path.substr(slash + 1);
    }
    return where.compare(0, sandbox.size() + 1, sandbox + "/") == 0;
  }
  std::set<int> writable_;
};

bool only_characters_on_screen() {
  for (int cell = 0; cell < 24 * kScreenColumns; ++cell) {
    const uint16_t word = vram_text(cell);
    if (is_double_byte_word(word) || word == 0) continue;  // 0: never drawn
    if (word < 0x20 || word == 0x7F || word > 0xFF) return false;
  }
  return true;
}

void driver_kept_its_shape() {
  const std::string now = read_file(sandbox + "/D");
  FUZZ_CHECK(now.size() == driver_image.size());
  std::string outside = now;
  std::string outside_before = driver_image;
  for (const ByteRange& r : patched_ranges(kDriverBuild)) {
    outside.replace(r.at, r.size, r.size, '\0');
    outside_before.replace(r.at, r.size, r.size, '\0');
  }
  FUZZ_CHECK(outside == outside_before);
  FUZZ_CHECK(identify_driver((sandbox + "/D").c_str()) == kDriverBuild);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Menu entries from the top: modes, keys, colours, read and write the
  // driver, read and write a data file, exit. J moves down.
  write_seeds_when_asked({
      "\033Y",
      "JJJ\rD\r\033",
      "JJJJ\rD\rY\033",
      "JJJJJ\rA\r\033",
      "JJJJJJ\rB.DAT\r\033",
      "JJJJJJ\rA\rY\033",
      "\rJJL\rE\033Y",
      "J\rJJ\rKL\r\033Q\033",
      "JJ\rJL\rRE\033",
      "JJ\rJJJJ\r\033\033Y",
      // Longer runs that change the customization and then write it: a
      // key, a setting and a colour, into the driver, then a new data file
      // and the old one again.
      "J\rJJ\rC\rLE\rJL\rE"
      "JJ\rJL\rE"
      "JJJJ\rD\rY"
      "JJJJJJ\rB.DAT\r"
      "JJJJJJ\rA\rY"
      "JJJJJ\rB.DAT\r"
      "JJJ\rD\r\033Y",
      "\rLJLJLE"
      "JJJJ\r\025D\rY"
      "JJJJ\r\025D\rN"
      "JJJJJJ\r\025A\rY"
      "JJJ\r\025D\r"
      "JJJJJ\r\025A\r\033Y",
  });
  sandbox = fuzz_scratch_dir() + "/run";
  std::filesystem::create_directories(sandbox);
  char real[PATH_MAX];
  if (!realpath(sandbox.c_str(), real)) return 1;
  sandbox = real;
  if (chdir(sandbox.c_str()) != 0) return 1;
  driver_image = synthetic_driver(kDriverBuild);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(sandbox, ignored)) {
    std::filesystem::remove_all(e.path(), ignored);
  }
  write_file(sandbox + "/D", driver_image);
  write_file(sandbox + "/A", data_test::example_file("a note\n"));
  reset_program_state();

  {
    SandboxFileSystem files;
    FuzzMachine m(data, size);
    FUZZ_CHECK(m.run(kanatune_main) == 0);
    FUZZ_CHECK(only_characters_on_screen());
  }
  driver_kept_its_shape();
  for (const auto& e : std::filesystem::directory_iterator(sandbox, ignored)) {
    FUZZ_CHECK(e.path().filename().string().find(".kanatune-") == std::string::npos);
  }
  discard_note();
  return 0;
}
