// Recognising a data file by its first bytes, and the status codes that the
// data file operations share.
#ifndef KANATUNE_DATAFILE_DATA_PROBE_H_
#define KANATUNE_DATAFILE_DATA_PROBE_H_

#include <cstddef>
#include <cstdint>

constexpr int16_t DATA_OK = 0;
constexpr int16_t PROBE_DATA_FILE = -1;      // a data file of this program
constexpr int16_t PROBE_NO_FILE = -2;        // cannot be opened for reading
constexpr int16_t PROBE_OTHER_FILE = -3;     // opened, but not a data file
constexpr int16_t DATA_FAILED = -4;          // could not be read or written
constexpr int16_t DATA_SKIPPED_ERRORS = -5;  // read, wrong lines skipped
constexpr int16_t DATA_TOO_LARGE = -8;       // more than a bound allows was to be held

// "[KANATUNE 01": what every data file begins with, whatever its revision.
// Writes it NUL-terminated into buffer and returns its length.
size_t header_prefix(char* buffer, size_t size);

// PROBE_DATA_FILE, PROBE_NO_FILE, PROBE_OTHER_FILE, or DATA_FAILED when
// the file opened but could not be read.
int16_t probe_data_file(const char* path);

#endif  // KANATUNE_DATAFILE_DATA_PROBE_H_
