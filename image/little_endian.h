// The 16- and 32-bit little-endian numbers of disk formats and FAT
// structures, read from their bytes.
#ifndef KANATUNE_IMAGE_LITTLE_ENDIAN_H_
#define KANATUNE_IMAGE_LITTLE_ENDIAN_H_

#include <cstdint>

inline uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t u32(const uint8_t* p) { return u16(p) | (static_cast<uint32_t>(u16(p + 2)) << 16); }

#endif  // KANATUNE_IMAGE_LITTLE_ENDIAN_H_
