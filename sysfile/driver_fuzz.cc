// Driver identification, reading and writing on any file of a build.
//
// The input picks a build and overlays the blocks that the reader takes:
//   byte 0             the build (mod 5) whose synthetic file is the base
//   bytes 1..290       key slot table, assignment tables, colours, mode
//                      bytes and the mode 7 byte, in the order they are read
//   then 3-byte edits  offset (big-endian 16 bits) and a byte to put there,
//                      anywhere in the first 64 KiB; offset 0xFFFF cuts the
//                      file to 256 times the byte
// Whatever the file, identification never writes and finds a build only
// where its signatures stand; a read that succeeds and the write after it
// leave every byte outside the blocks alone, and a second read gives the
// same record back.
#include <cstring>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "sysfile/driver_reader.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/files.h"
#include "testing/fuzz_support.h"
#include "testing/synthetic_driver.h"

namespace {

std::string path;

// The blocks in the order the reader takes them.
std::vector<ByteRange> read_ranges(const DriverVersion& v) {
  std::vector<ByteRange> r = {{v.slot_table_at, SLOT_TABLE_SIZE}, {v.assign_tables_at, ASSIGN_TABLES_SIZE}};
  for (uint16_t at : v.color_at) r.push_back({at, 1});
  for (uint16_t at : v.mode_at) r.push_back({at, 1});
  r.push_back({v.small_kana_at, 1});
  return r;
}

bool holds(const std::string& image, uint32_t at, const char* text) {
  const size_t n = std::strlen(text);
  return at + n <= image.size() && image.compare(at, n, text) == 0;
}

bool same_record(const CustomData& a, const CustomData& b) {
  return std::memcmp(a.keys, b.keys, sizeof a.keys) == 0 &&
         std::memcmp(a.modes, b.modes, sizeof a.modes) == 0 &&
         std::memcmp(a.colors, b.colors, sizeof a.colors) == 0;
}

std::string seed(int version, const std::string& blocks, const std::string& edits = "") {
  return std::string(1, static_cast<char>(version)) + blocks + edits;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::vector<std::string> seeds;
  for (int v = 0; v < DRIVER_VERSION_COUNT; ++v) {
    // The blocks of the defaults as the writer makes them.
    const std::string scratch = fuzz_scratch_dir() + "/seed.drv";
    std::string image = synthetic_driver(v);
    write_file(scratch, image);
    reset_defaults();
    if (v == 2) custom_data.keys[22] = MOD_CTRL | 37;  // the letter layout
    store_driver_data(scratch.c_str(), static_cast<int16_t>(v));
    image = read_file(scratch);
    std::string blocks;
    for (const ByteRange& r : read_ranges(driver_versions[v])) blocks += image.substr(r.at, r.size);
    seeds.push_back(seed(v, blocks));
  }
  seeds.push_back(seed(1, std::string(290, '\xFF')));
  seeds.push_back(seed(3, "",
                       std::string("\x00\x82"
                                   "X",
                                   3)));         // a signature broken
  seeds.push_back(seed(4, "", "\xFF\xFF\x20"));  // cut short
  write_seeds_when_asked(seeds);
  path = fuzz_scratch_dir() + "/NECAIK1.DRV";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const int base = in.byte() % DRIVER_VERSION_COUNT;
  std::string image = synthetic_driver(base);
  for (const ByteRange& r : read_ranges(driver_versions[base])) {
    const std::string bytes = in.bytes(r.size);
    image.replace(r.at, bytes.size(), bytes);
  }
  while (in.left() >= 3) {
    const uint32_t at = static_cast<uint32_t>(in.byte()) << 8 | in.byte();
    const uint8_t value = in.byte();
    if (at == 0xFFFF) {
      image.resize(std::min<size_t>(image.size(), size_t{value} * 256));
    } else if (at < image.size()) {
      image[at] = static_cast<char>(value);
    }
  }
  write_file(path, image);

  const int16_t version = identify_driver(path.c_str());
  FUZZ_CHECK(read_file(path) == image);
  FUZZ_CHECK(version == DRIVER_UNKNOWN || (version >= 0 && version < DRIVER_VERSION_COUNT));
  if (version < 0) return 0;
  const DriverVersion& v = driver_versions[version];
  FUZZ_CHECK(holds(image, v.signature_at, v.signature));
  FUZZ_CHECK(!v.signature2 || holds(image, v.signature2_at, v.signature2));

  reset_defaults();
  const CustomData before = custom_data;
  if (load_driver_data(path.c_str(), version) != DRIVER_OK) {
    FUZZ_CHECK(same_record(custom_data, before));  // a failed read changes nothing
    return 0;
  }
  const CustomData loaded = custom_data;
  const int16_t stored = store_driver_data(path.c_str(), version);
  const std::string written = read_file(path);
  FUZZ_CHECK(written.size() == image.size());
  if (stored != DRIVER_OK) {
    FUZZ_CHECK(stored == DRIVER_TOO_MANY_KEYS || stored == DRIVER_FILE_FAILED);
    FUZZ_CHECK(written == image);
    return 0;
  }
  // Only the blocks changed.
  std::string outside = written;
  std::string outside_before = image;
  for (const ByteRange& r : patched_ranges(version)) {
    outside.replace(r.at, r.size, r.size, '\0');
    outside_before.replace(r.at, r.size, r.size, '\0');
  }
  FUZZ_CHECK(outside == outside_before);
  FUZZ_CHECK(identify_driver(path.c_str()) == version);

  custom_data = CustomData{};
  FUZZ_CHECK(load_driver_data(path.c_str(), version) == DRIVER_OK);
  FUZZ_CHECK(same_record(custom_data, loaded));
  FUZZ_CHECK(store_driver_data(path.c_str(), version) == DRIVER_OK);
  FUZZ_CHECK(read_file(path) == written);
  return 0;
}
