#include "datafile/data_probe.h"

#include <cstdio>
#include <cstring>

#include "custom/program_id.h"
#include "files/dos_file.h"

namespace {
constexpr size_t kProbeBytes = 56;
}  // namespace

size_t header_prefix(char* buffer, size_t size) {
  const int n = std::snprintf(buffer, size, "[%s %s", program_name, program_version);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

int16_t probe_data_file(const char* path) {
  const int handle = dos_open(path, OpenMode::read);
  if (handle < 0) return dos_open_failed_to_read() ? DATA_FAILED : PROBE_NO_FILE;
  char head[kProbeBytes];
  const long got = dos_read(handle, head, sizeof head);
  dos_close(handle);

  char prefix[kProbeBytes + 1];
  const size_t length = header_prefix(prefix, sizeof prefix);
  // A file that could not be read is of no known kind, and is never
  // written either.
  if (got < 0) return DATA_FAILED;
  if (got < static_cast<long>(length)) return PROBE_OTHER_FILE;
  return std::memcmp(head, prefix, length) == 0 ? PROBE_DATA_FILE : PROBE_OTHER_FILE;
}
