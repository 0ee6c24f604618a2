#include "dos/image_write.h"

#include <signal.h>

#include <cerrno>

#include "dos/dos_error.h"
#include "dos/file_system.h"

namespace {

FileSystem& fs() { return file_system(); }

bool failed(int code) {
  dos_set_error(code);
  return false;
}

bool put(int fd, uint64_t at, const std::string& bytes) {
  if (fs().seek(fd, static_cast<off_t>(at)) != static_cast<off_t>(at)) return failed(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = fs().write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) return failed(ENOSPC);
    done += static_cast<size_t>(n);
  }
  return true;
}

bool get(int fd, uint64_t at, std::string* bytes) {
  if (fs().seek(fd, static_cast<off_t>(at)) != static_cast<off_t>(at)) return failed(errno);
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = fs().read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) return failed(EIO);  // the image ended under the write
    done += static_cast<size_t>(n);
  }
  return true;
}

// The faults that a bug raises cannot wait; a file-size limit fails the
// write instead (the caller's process ignores SIGXFSZ while it writes).
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigfillset(&held);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &before_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &xfsz_before_);
  }
  ~HeldSignals() {
    sigaction(SIGXFSZ, &xfsz_before_, nullptr);
    sigprocmask(SIG_SETMASK, &before_, nullptr);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_;
  struct sigaction xfsz_before_;
};

}  // namespace

bool write_ranges_all_or_nothing(int fd, const std::vector<ImageRange>& ranges) {
  std::vector<std::string> old;
  old.reserve(ranges.size());
  for (const ImageRange& r : ranges) {
    old.emplace_back(r.bytes.size(), '\0');
    if (!get(fd, r.at, &old.back())) return false;
  }
  HeldSignals held;
  size_t written = 0;
  bool ok = true;
  for (; written < ranges.size() && ok; ++written) ok = put(fd, ranges[written].at, ranges[written].bytes);
  ok = ok && (fs().sync(fd) == 0 || failed(errno));
  if (ok) return true;
  // Back in reverse, so that where ranges overlap the oldest bytes win. The
  // reason stays the first failure's.
  const int reason = dos_extended_error();
  for (size_t i = written; i-- > 0;) put(fd, ranges[i].at, old[i]);
  fs().sync(fd);
  dos_set_error(reason);
  return false;
}
