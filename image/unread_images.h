// Disk images of kinds that kanatune does not read, known by their marks,
// so that such a file is refused for what it is rather than taken for no
// image at all.
#ifndef KANATUNE_IMAGE_UNREAD_IMAGES_H_
#define KANATUNE_IMAGE_UNREAD_IMAGES_H_

#include "image/disk_image.h"

// The reason (English, for the catalogue) that names the kind, or nullptr
// when the file bears none of the marks.
const char* unread_image_kind(const ImageSource& source);

#endif  // KANATUNE_IMAGE_UNREAD_IMAGES_H_
