// The least a driver patch that survives a crash part way can do, for the
// benchmarks to hold a patch against: a rollback journal done with bare
// system calls. The journal holds the old bytes of every block the patch
// changes; it is written and flushed with its directory, the blocks are
// written and flushed, the journal is removed and the directory flushed.
#ifndef KANATUNE_TESTING_BARE_JOURNAL_H_
#define KANATUNE_TESTING_BARE_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sysfile/driver_versions.h"

struct PatchRange {
  uint64_t at;
  size_t size;
};

// The blocks a patch of the build writes, from the start of the driver
// file, or of the disk image that holds it at driver_at in one piece: every
// table, the hook site and each byte of the colours, the modes and the
// small kana.
std::vector<PatchRange> patched_ranges(const DriverVersion& v, uint64_t driver_at = 0);

// The journal protocol on the file in dir, bare: the old bytes read, the
// journal written and flushed with its directory, the new bytes (the old
// ones again, which costs the device the same) written and flushed, the
// journal removed. Returns its seconds; ends the benchmark on a failure.
double bare_journal_patch(const std::string& dir, const std::string& file, const std::vector<PatchRange>& ranges);

#endif  // KANATUNE_TESTING_BARE_JOURNAL_H_
