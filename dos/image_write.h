// The one way bytes go into a disk image: a list of byte ranges of the
// image file, written all or nothing.
#ifndef KANATUNE_DOS_IMAGE_WRITE_H_
#define KANATUNE_DOS_IMAGE_WRITE_H_

#include <cstdint>
#include <string>
#include <vector>

struct ImageRange {
  uint64_t at;  // in the image file
  std::string bytes;
};

// Writes every range into the open file (read and write) and onto its
// device. True: all of them are there. False: the file holds its old bytes
// again, as far as the device lets (each range's old bytes are read first
// and written back after a failure), and dos_extended_error says why.
// Signals that would end the program wait meanwhile.
bool write_ranges_all_or_nothing(int fd, const std::vector<ImageRange>& ranges);

#endif  // KANATUNE_DOS_IMAGE_WRITE_H_
