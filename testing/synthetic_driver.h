// Driver files for the tests, made from nothing but the build table: each
// build's signatures at their offsets and a varied filler everywhere else.
#ifndef KANATUNE_TESTING_SYNTHETIC_DRIVER_H_
#define KANATUNE_TESTING_SYNTHETIC_DRIVER_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "testing/files.h"  // the drivers are written and read back whole
#include "testing/temp_dir.h"

using TempDir = TestTempDir;

struct ByteRange {
  uint32_t at;
  uint32_t size;
};

// Every byte range that a write into the build may change, taken from the
// build table as the file format describes it.
std::vector<ByteRange> patched_ranges(int version);

// One past the last byte of patched_ranges.
uint32_t patched_end(int version);

// Bytes that no block holds by chance: a pseudo-random sequence.
std::string filler(size_t size);

// A file of the build: filler, the signatures, and just long enough for
// every block.
std::string synthetic_driver(int version);

// Overwrites bytes of image from at.
void put_bytes(std::string& image, uint32_t at, std::initializer_list<uint8_t> bytes);
void put_text(std::string& image, uint32_t at, const std::string& text);
void put_word(std::string& image, uint32_t at, uint16_t word);  // little-endian

// The offset of the first byte where two images differ, or -1 when they
// are equal; a length difference counts at the shorter length.
long first_difference(const std::string& a, const std::string& b);

#endif  // KANATUNE_TESTING_SYNTHETIC_DRIVER_H_
