#include "testing/synthetic_driver.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "sysfile/driver_versions.h"

std::vector<ByteRange> patched_ranges(int version) {
  const DriverVersion& v = driver_versions[version];
  std::vector<ByteRange> r = {
      {v.label_block_at, 270}, {v.slot_table_at, 96}, {v.assign_tables_at, 180}, {v.hook_at, 3},
      {v.small_kana_at, 1},
  };
  for (uint16_t at : v.color_at) r.push_back({at, 1});
  for (uint16_t at : v.mode_at) r.push_back({at, 1});
  for (uint32_t d : {0x2Cu, 0x38u, 0x4Cu, 0x58u}) r.push_back({v.small_kana_table_at + d, 1});
  for (uint32_t d : {0u, 4u}) r.push_back({v.small_kana_code_at + d, 1});
  return r;
}

uint32_t patched_end(int version) {
  uint32_t end = 0;
  // The end is exclusive: 3 bytes at 100 give 103, which is also the size needed.
  for (const ByteRange& r : patched_ranges(version)) end = std::max(end, r.at + r.size);
  return end;
}

std::string filler(size_t size) {
  std::string bytes(size, '\0');
  // The start value must not be zero, or every shift and xor would leave zero. Being fixed, it
  // gives the same bytes on each call.
  uint32_t state = 0x2545F491u;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string synthetic_driver(int version) {
  const DriverVersion& v = driver_versions[version];
  uint32_t end = patched_end(version);
  end = std::max<uint32_t>(end, v.signature_at + std::string(v.signature).size());
  if (v.signature2) end = std::max<uint32_t>(end, v.signature2_at + std::string(v.signature2).size());
  std::string image = filler(end);
  put_text(image, v.signature_at, v.signature);
  if (v.signature2) put_text(image, v.signature2_at, v.signature2);
  return image;
}

void put_bytes(std::string& image, uint32_t at, std::initializer_list<uint8_t> bytes) {
  // at() throws beyond the end, so this never grows the image, whereas put_text does.
  for (uint8_t b : bytes) image.at(at++) = static_cast<char>(b);
}

void put_text(std::string& image, uint32_t at, const std::string& text) {
  if (at + text.size() > image.size()) image.resize(at + text.size());
  image.replace(at, text.size(), text);
}

void put_word(std::string& image, uint32_t at, uint16_t word) {
  // Low byte first: 0x1234 is stored as 34 12.
  put_bytes(image, at, {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)});
}

long first_difference(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  // When one string is a prefix of the other, the shorter length is the answer: "abc" and "abcd"
  // give 3.
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}
