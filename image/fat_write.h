// Writing a whole file into a FAT12/16 volume of an image, as byte ranges
// of the image: the file's clusters, its directory entry, and every FAT
// copy, handed together to one all-or-nothing write.
#ifndef KANATUNE_IMAGE_FAT_WRITE_H_
#define KANATUNE_IMAGE_FAT_WRITE_H_

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "image/disk_image.h"
#include "image/fat_volume.h"
#include "image/image_write.h"

enum class FatWrite {
  ok,
  not_found,  // a directory on the way is not there, or the name is a directory
  bad_name,   // not an 8.3 name
  read_only,  // the file there has the read-only attribute
  no_room,    // too few free clusters, or a full root directory
  damaged,
};

// The ranges that make the file that names lead to hold bytes: a new file
// gets a directory entry (in a free slot, or in a cluster added to a full
// subdirectory) and free clusters; an existing one gives its clusters back
// and gets new ones from the free clusters, the lowest first. The entry's
// time and date are when. Nothing is written here.
FatWrite plan_file_write(const ImageSource& source, const FatVolume& volume,
                         const std::vector<std::string>& names, std::string_view bytes, const std::tm& when,
                         std::vector<ImageRange>* ranges, const char** reason);

#endif  // KANATUNE_IMAGE_FAT_WRITE_H_
