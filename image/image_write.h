// The one way bytes go into a disk image: a list of byte ranges of the
// image file, written all or nothing through the journal (dos/journal.h).
#ifndef KANATUNE_IMAGE_IMAGE_WRITE_H_
#define KANATUNE_IMAGE_IMAGE_WRITE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/journal.h"

struct ImageRange {
  uint64_t at;  // in the image file
  std::string bytes;
  // What the journal keeps to undo it: a free cluster's old bytes count
  // for nothing, a cluster another file gave back needs only its old bytes.
  Undo undo = Undo::old_and_new;
  // Where set, the bytes are these instead, held by the caller until the
  // write is done: a file of many megabytes goes in without a copy.
  std::string_view view = {};
  bool viewed = false;
};

inline std::string_view range_bytes(const ImageRange& r) { return r.viewed ? r.view : std::string_view(r.bytes); }

// Writes every range into the image file, open for update through
// dos_open (so locked against every other writer and with no journal left
// beside it), and onto its device, through the journal beside it. Where
// ranges overlap, the later one's bytes are written. True: all of them are
// there. False: the file holds its old bytes again (or, where not even
// they could be written, the journal stays for the next open to roll
// back), and dos_extended_error says why.
bool write_ranges_all_or_nothing(int fd, std::vector<ImageRange> ranges);

#endif  // KANATUNE_IMAGE_IMAGE_WRITE_H_
