// The journal under faults: the input chooses a file, byte ranges to write
// into it and a new size, and which file calls fail and how (one call, or
// every call from one on, as when the device goes away) during the write
// and during the recovery of the next open. Whatever fails, every report
// is true: a write that succeeded left the new bytes and no journal; one
// that failed left the old bytes, or a journal that the next open rolls
// back; and an open without faults afterwards finds the file wholly as the
// write's report said, with no journal beside it.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "dos/host_file.h"
#include "dos/journal.h"
#include "testing/faulty_file_system.h"
#include "testing/files.h"
#include "testing/fuzz_support.h"

namespace {

std::string path;
std::string journal;

struct Fault {
  size_t call;
  int error;
  bool from_here_on;
};

std::vector<Fault> read_faults(FuzzInput& in, size_t count) {
  static const int kErrors[] = {EIO, ENOSPC, EFBIG, kShortWrite, EACCES, EINTR};
  std::vector<Fault> faults;
  for (size_t i = 0; i < count && !in.empty(); ++i) {
    const uint8_t call = in.byte();
    const uint8_t how = in.byte();
    faults.push_back(Fault{call, kErrors[how % 6], (how & 0x80) != 0});
  }
  return faults;
}

void arm(FaultyFileSystem& files, const std::vector<Fault>& faults) {
  size_t all_from = SIZE_MAX;
  for (const Fault& f : faults) {
    if (f.from_here_on) {
      all_from = std::min(all_from, f.call);
    } else {
      files.fail_call(f.call, f.error);
    }
  }
  files.before_call = [&files, all_from](size_t n, FileOp op) {
    if (n >= all_from) files.fail_next(op, EIO);
  };
}

bool journal_there() { return access(journal.c_str(), F_OK) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  write_seeds_when_asked({
      std::string("\x10\x02\x00\x10\x20\x00\x30\x08\x00\x00", 10),
      std::string("\x20\x03\x00\x00\x40\x01\x00\x10\x02\x00\x20\x81\x05\x01\x09\x03", 16),
      std::string("\x08\x01\x01\x00\xff\x02\x30\x02\x0c\x00\x11\x83", 12),
      std::string("\x40\x04\x00\x01\x10\x00\x02\x10\x00\x03\x10\x00\x04\x10\x00\x00\x14\x80\x03\x00", 20),
  });
  char real[PATH_MAX];
  if (!realpath(fuzz_scratch_dir().c_str(), real)) return 1;
  path = std::string(real) + "/T.BIN";
  journal = std::string(real) + "/.T.BIN.kanatune-journal";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const size_t old_size = static_cast<size_t>(in.byte()) * 64;
  std::string old_bytes(old_size, '\0');
  for (size_t i = 0; i < old_size; ++i) old_bytes[i] = static_cast<char>(i * 7 + 3);
  const size_t count = 1 + in.byte() % 8;
  // Ranges that do not overlap, in order, some past the end.
  std::vector<std::string> contents;
  std::vector<WriteRange> ranges;
  uint64_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    at += in.byte() * 8;
    const size_t length = 1 + in.byte();
    contents.push_back(std::string(length, static_cast<char>(0xA0 + i)));
    ranges.push_back(WriteRange{at, nullptr, length});
    at += length;
  }
  for (size_t i = 0; i < count; ++i) ranges[i].bytes = contents[i].data();
  const uint8_t size_choice = in.byte();
  const int64_t new_size = size_choice < 128 ? kKeepSize : static_cast<int64_t>((size_choice - 128) * 96);
  std::string new_bytes = old_bytes;
  for (size_t i = 0; i < count; ++i) {
    if (new_bytes.size() < ranges[i].at + ranges[i].size)
      new_bytes.resize(ranges[i].at + ranges[i].size, '\0');
    new_bytes.replace(ranges[i].at, ranges[i].size, contents[i]);
  }
  if (new_size != kKeepSize) new_bytes.resize(static_cast<size_t>(new_size), '\0');
  const std::vector<Fault> write_faults = read_faults(in, in.byte() % 4);
  const std::vector<Fault> recovery_faults = read_faults(in, 4);

  unlink(journal.c_str());
  write_file(path, old_bytes);
  bool written = false;
  {
    FaultyFileSystem files;
    arm(files, write_faults);
    const int h = host_open(path.c_str(), OpenMode::update);
    if (h >= 0) {
      written = journal_write(h, path, ranges.data(), ranges.size(), new_size);
      host_close(h);
    }
  }
  const std::string after_write = read_file(path);
  if (written) {
    FUZZ_CHECK(after_write == new_bytes);
    FUZZ_CHECK(!journal_there());
  } else {
    FUZZ_CHECK(after_write == old_bytes || journal_there());
  }

  // The next open, under faults of its own: it rolls back, or fails and
  // keeps the journal.
  {
    FaultyFileSystem files;
    arm(files, recovery_faults);
    const int h = host_open(path.c_str(), OpenMode::read);
    if (h >= 0) {
      // Gone, or rolled back where it could not be removed, and told of.
      FUZZ_CHECK(!journal_there() || !take_unremoved_journals().empty());
      host_close(h);
    }
  }
  forget_settled_journals();  // the next command looks again
  const std::string after_recovery = read_file(path);
  FUZZ_CHECK(after_recovery == (written ? new_bytes : old_bytes) || journal_there());

  // And one without faults finds the file as the report said.
  const int h = host_open(path.c_str(), OpenMode::read);
  FUZZ_CHECK(h >= 0);
  host_close(h);
  FUZZ_CHECK(!journal_there());
  FUZZ_CHECK(read_file(path) == (written ? new_bytes : old_bytes));
  return 0;
}
