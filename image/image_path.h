// Paths into disk images: IMAGE::PATH names the file PATH inside the disk
// image IMAGE, PATH being an MS-DOS path (a drive letter optional, "\" or
// "/", any case) and IMAGE a path of the host. MS-DOS names are Shift-JIS:
// a trail byte is never upper-cased and never separates.
#ifndef KANATUNE_IMAGE_IMAGE_PATH_H_
#define KANATUNE_IMAGE_IMAGE_PATH_H_

#include <cstdint>
#include <string>
#include <vector>

// Splits at the last "::"; false when the path holds none.
bool split_image_path(const std::string& path, std::string* image, std::string* inner);

// The path inside the image: *volume is the letter's index (A: is 0, the
// default), *components the names between separators, upper-cased. An
// empty path (or a letter alone) gives no components. False for a path
// that no MS-DOS file can have: a letter outside A..Z, an empty name
// between separators, a trailing separator, a name that is no 8.3 name.
bool parse_inner_path(const std::string& inner, int* volume, std::vector<std::string>* components);

// Upper-cases ASCII letters as MS-DOS does, leaving every double-byte
// character as it is.
std::string dos_upper(const std::string& name);

// A directory entry's 11 bytes (8 of name, 3 of extension, blank-padded,
// 0x05 for a leading 0xE5) for a name; false when it does not fit 8.3.
// "." and ".." are the entries of those names.
bool short_name_bytes(const std::string& name, uint8_t out[11]);

// The name that a directory entry's 11 bytes spell, "NAME.EXT".
std::string short_name_text(const uint8_t bytes[11]);

#endif  // KANATUNE_IMAGE_IMAGE_PATH_H_
