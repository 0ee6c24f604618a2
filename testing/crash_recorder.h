// A file system that records, for the files of one directory, every change
// a write makes and every flush, so that a test can build what a crash at
// any moment would leave on the device: the changes flushed by then, and
// any choice of those not yet flushed (file data and directory entries
// alike), each either there or lost, or torn as a device that loses power
// mid-write may leave it (SQLite's crash tests garble unsynced sectors so).
// Every call also goes on to the host.
#ifndef KANATUNE_TESTING_CRASH_RECORDER_H_
#define KANATUNE_TESTING_CRASH_RECORDER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/file_system.h"

class CrashRecorder : public FileSystem {
 public:
  // dir: the directory whose files are watched; the files in it now are
  // on the device as they are.
  explicit CrashRecorder(const std::string& dir);
  ~CrashRecorder() override;
  CrashRecorder(const CrashRecorder&) = delete;
  CrashRecorder& operator=(const CrashRecorder&) = delete;

  // The changes recorded: file writes, truncations, directory entries;
  // flushes count as changes too, since a crash may cut before or after.
  size_t steps() const { return steps_.size(); }
  // The changes made by the first `cut` steps that no flush among them
  // made durable: the ones a crash may keep or lose.
  std::vector<size_t> unflushed(size_t cut) const;
  // The unflushed writes among the first `cut` steps to a file whose name
  // ends with suffix that reach over more than two sectors of 512 bytes:
  // the ones a crash may leave torn.
  std::vector<size_t> tearable(size_t cut, const std::string& suffix) const;
  // Where a step that is a write goes in its file: false for other steps.
  bool write_at(size_t step, uint64_t* at, uint64_t* size) const;
  // What the directory holds after a crash at `cut`, keeping of the
  // unflushed changes those in `kept`, and of these those in `torn` torn:
  // the first and the last sector they reach written, the sectors between
  // garbage. name -> contents.
  std::map<std::string, std::string> after_crash(size_t cut, const std::vector<size_t>& kept,
                                                 const std::vector<size_t>& torn = {}) const;
  // The inode (of the recording) a name stood for at the start.
  int inode_at_start(const std::string& name) const;
  // The inode a name stands for in after_crash's result, -1 when none.
  int inode_after_crash(size_t cut, const std::vector<size_t>& kept, const std::string& name) const;

  int open(const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, size_t count) override;
  ssize_t write(int fd, const void* buffer, size_t count) override;
  off_t seek(int fd, off_t offset) override;
  int truncate(int fd, off_t length) override;
  int sync(int fd) override;
  int close(int fd) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  int fstat(int fd, struct stat* st) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int fchmod(int fd, mode_t mode) override;
  int lock(int fd, short type) override;
  int rename_noreplace(const char* from, const char* to) override;
  ssize_t flistxattr(int fd, char* list, size_t size) override;
  ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) override;
  int fsetxattr(int fd, const char* name, const void* value, size_t size) override;
  int fremovexattr(int fd, const char* name) override;

 private:
  enum class Kind { write, truncate, sync_file, link_name, unlink_name, rename_name, sync_dir };
  struct Step {
    Kind kind;
    int inode;
    uint64_t at;  // offset or length
    std::string bytes;
    std::string name;
    std::string to;  // a rename's new name
  };
  struct Open {
    int inode;  // -1 for the directory
    uint64_t position;
    std::string name;  // as it was opened
  };
  // The watched name of a path, or "" when it is outside the directory.
  std::string name_in(const char* path) const;
  // Applies the kept steps to the state at the start.
  void replay(size_t cut, const std::vector<size_t>& kept, const std::vector<size_t>& torn,
              std::map<std::string, int>* names, std::map<int, std::string>* files) const;

  std::string dir_;
  std::map<std::string, int> start_names_;
  std::map<int, std::string> start_files_;
  std::map<std::string, int> live_names_;
  int next_inode_ = 0;
  std::map<int, Open> open_;
  std::vector<Step> steps_;
};

#endif  // KANATUNE_TESTING_CRASH_RECORDER_H_
