// Disk images for the tests, built from nothing: each format's header and
// the PC-98 partition table written field by field as the formats describe
// them, the FAT volumes made and filled by mtools, and mtools and fsck.fat
// to read them back as the independent judges.
#ifndef KANATUNE_TESTING_DISK_IMAGES_H_
#define KANATUNE_TESTING_DISK_IMAGES_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image/disk_image.h"

enum class DiskFormat { hdi, fdi, nhd, thd, raw };

struct Geometry {
  uint32_t sector_size;
  uint32_t sectors;  // per track
  uint32_t heads;
  uint32_t cylinders;
  uint64_t bytes() const { return uint64_t{sector_size} * sectors * heads * cylinders; }
};

// The bytes before the first sector: HDI and FDI 4096, NHD 512, THD 256,
// a bare image none.
uint32_t header_size(DiskFormat format);
std::string image_header(DiskFormat format, const Geometry& g);

// One entry of the PC-98 partition table; a partition covers whole
// cylinders, from head 0 sector 0 of the first to the end of the last.
struct TablePartition {
  uint8_t mid;  // boot byte: 0x80 bootable, with the kind in the low bits
  uint8_t sid;  // system byte: 0x80 active, with the file system's kind
  uint16_t first_cylinder;
  uint16_t last_cylinder;
  std::string name;  // up to 16 bytes, blank-padded
};

// Header, zeroed sectors, and for a hard disk the partition table in the
// second sector.
std::string make_disk(DiskFormat format, const Geometry& g, const std::vector<TablePartition>& table);

// Where a cylinder starts in the image file.
uint64_t cylinder_offset(DiskFormat format, const Geometry& g, uint32_t cylinder);

// A FAT volume as mformat makes it.
struct FatFormat {
  uint32_t sector_size;  // logical, 512..2048 (mtools makes no smaller)
  uint32_t total_sectors;
  uint32_t sectors_per_track;
  uint32_t heads;
  uint32_t hidden_sectors;
  uint32_t cluster_sectors = 0;  // 0: mformat's choice
  uint32_t root_sectors = 0;     // the root directory's; 0: mformat's choice
};

// "IMAGE@@OFFSET", as mtools names a volume inside a file.
std::string mtools_volume(const std::string& image, uint64_t offset);

// Runs a shell command line with MTOOLS_SKIP_CHECK set and the system
// directories on PATH; its status, and its standard output (and error,
// unless with_errors is false) in *output.
int run_tool(const std::string& command, std::string* output = nullptr, bool with_errors = true);
std::string shell_quote(const std::string& s);

// mformat, mmd, mcopy (a host file to an MS-DOS path), mdel, mattrib +r: a
// failure fails the test.
void mformat(const std::string& image, uint64_t offset, const FatFormat& f);
void mmd(const std::string& image, uint64_t offset, const std::string& dos_dir);
void mcopy(const std::string& image, uint64_t offset, const std::string& host_file,
           const std::string& dos_path);
void mdel(const std::string& image, uint64_t offset, const std::string& dos_path);
void mattrib_read_only(const std::string& image, uint64_t offset, const std::string& dos_path);
// The file's bytes as mtype gives them.
std::string mtype(const std::string& image, uint64_t offset, const std::string& dos_path);
// mshowfat's clusters of the file, "<2-5><9-12>".
std::string mshowfat(const std::string& image, uint64_t offset, const std::string& dos_path);

// Sets FAT12 entry n of the first FAT of the volume at offset in the
// image's bytes: 12 bits at byte n * 3 / 2, the high nibble of the pair for
// an odd n.
void set_fat12(std::string& image, uint64_t offset, uint32_t n, uint16_t value);

// Sets entry n of every copy of the FAT of the FAT12 or FAT16 volume at
// offset (the copies, their place and size, from its BPB).
void set_fat_entries(std::string& image, uint64_t offset, int fat_bits, uint32_t n, uint32_t value);

// The image's bytes with every data cluster that the first FAT of the
// volume at offset marks free (entry 0) filled with zeros, the volume's
// layout read from its BPB and FAT12 below 4085 clusters: two images that
// hold the same volume whatever their free clusters hold come out equal.
std::string free_clusters_zeroed(const std::string& image, uint64_t offset);
// How many clusters that FAT marks free.
uint32_t free_cluster_count(const std::string& image, uint64_t offset);
// Whether [at, at + size) of the image lies in clusters that FAT marks free.
bool in_free_clusters(const std::string& image, uint64_t offset, uint64_t at, uint64_t size);

// A bare FAT volume on each side of the line between FAT12 and FAT16: 4084
// clusters of 512 bytes, FAT12, as mformat makes it; or 4085, FAT16, made
// by mformat a little larger and then cut short in its BPB. The files
// (names in the root, bytes) copied in by mcopy.
std::string make_fat_volume(int fat_bits, const std::vector<std::pair<std::string, std::string>>& files);

// The bytes of a string as an image's source.
ImageSource image_source(const std::string& bytes);

// Makes the file at other_path (one cluster long) share the last cluster of
// file_path in the FAT12 volume at offset: other's directory entry points
// there, and the cluster it had is free. Located with mshowfat; fsck.fat
// then reports the two as cross-linked.
void cross_link(const std::string& image, uint64_t offset, const std::string& file_path,
                const std::string& other_path);

// fsck.fat -n on a copy of the volume's bytes: its status (0 when it
// finds nothing), its words in *output.
int fsck_volume(const std::string& image, uint64_t offset, uint64_t size, std::string* output);

// How many bytes differ between two strings of the same length (-1 when
// the lengths differ).
long count_differences(const std::string& a, const std::string& b);

// The disk most tests need: an HDI of 40 cylinders of 8 heads by 17
// sectors of 512 bytes, one partition from cylinder 1 to the end, formatted
// by mformat with 1024-byte sectors, the files (MS-DOS path with "/", bytes)
// copied in by mcopy, their directories made by mmd.
struct TestHdi {
  std::string path;
  uint64_t volume_offset;  // 4096 + 8 * 17 * 512
  uint64_t volume_size;    // 39 cylinders
};
TestHdi make_test_hdi(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files);

// The same disk with as many cylinders as asked (7 531 are 500 MiB), its
// volume formatted and empty, the file sparse: only what mformat writes
// takes room.
TestHdi make_large_test_hdi(const std::string& path, uint32_t cylinders);

// A D88 image of a floppy's bare sectors (cylinders x heads x sectors of
// sector_size bytes, in the order of the disk): the 0x2B0-byte header and
// each track's sectors with their 16-byte headers, the sectors of a track
// in the order that order gives (their numbers from 1, counted in the
// track), those in skip left out.
struct D88Sector {
  uint32_t cylinder, head, record;
};
std::string make_d88(const std::string& sectors, const Geometry& g, const std::vector<uint32_t>& order,
                     bool write_protected = false, const std::vector<D88Sector>& skip = {});
// The bare sectors again, in the order of the disk, from a D88 image that
// make_d88 made; empty when one is missing.
std::string d88_sectors(const std::string& d88, const Geometry& g);

// Another program (sleep) holding a file open, as an emulator holds its
// disk image, until the object goes; then it is killed and reaped.
class OtherProgramHolding {
 public:
  explicit OtherProgramHolding(const std::string& path);
  ~OtherProgramHolding();
  OtherProgramHolding(const OtherProgramHolding&) = delete;
  OtherProgramHolding& operator=(const OtherProgramHolding&) = delete;
  // Whether it runs, the other program's own, with the file open.
  bool holding() const { return holding_; }

 private:
  int pid_ = -1;
  bool holding_ = false;
};

#endif  // KANATUNE_TESTING_DISK_IMAGES_H_
