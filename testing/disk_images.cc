#include "testing/disk_images.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace {

void put_le(std::string& bytes, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

uint32_t header_size(DiskFormat format) {
  switch (format) {
    case DiskFormat::hdi:
    case DiskFormat::fdi: return 4096;
    case DiskFormat::nhd: return 512;
    case DiskFormat::thd: return 256;
    case DiskFormat::raw: return 0;
  }
  return 0;
}

std::string image_header(DiskFormat format, const Geometry& g) {
  std::string h(header_size(format), '\0');
  switch (format) {
    case DiskFormat::hdi:
    case DiskFormat::fdi:
      // Eight little-endian 32-bit words.
      put_le(h, 0, 0, 4);                                     // reserved
      put_le(h, 4, format == DiskFormat::fdi ? 0x90 : 0, 4);  // type: 0x90 a 2HD floppy
      put_le(h, 8, 4096, 4);                                  // header size
      put_le(h, 12, g.bytes(), 4);                            // data size
      put_le(h, 16, g.sector_size, 4);                        // sector size
      put_le(h, 20, g.sectors, 4);                            // sectors per track
      put_le(h, 24, g.heads, 4);                              // heads
      put_le(h, 28, g.cylinders, 4);                          // cylinders
      break;
    case DiskFormat::nhd:
      h.replace(0, 15, std::string("T98HDDIMAGE.R0\0", 15));  // the mark, with its NUL
      h.replace(0x10, 9, "kanatune ");                        // a comment, to 0x10F
      put_le(h, 0x110, 512, 4);                               // header size
      put_le(h, 0x114, g.cylinders, 4);                       // cylinders
      put_le(h, 0x118, g.heads, 2);                           // heads
      put_le(h, 0x11A, g.sectors, 2);                         // sectors per track
      put_le(h, 0x11C, g.sector_size, 2);                     // sector size
      break;
    case DiskFormat::thd:
      put_le(h, 0, g.cylinders, 2);  // cylinders; 8 heads of 33 sectors of 256 bytes
      break;
    case DiskFormat::raw: break;
  }
  return h;
}

uint64_t cylinder_offset(DiskFormat format, const Geometry& g, uint32_t cylinder) {
  return header_size(format) + uint64_t{cylinder} * g.heads * g.sectors * g.sector_size;
}

std::string make_disk(DiskFormat format, const Geometry& g, const std::vector<TablePartition>& table) {
  std::string disk = image_header(format, g) + std::string(g.bytes(), '\0');
  if (format == DiskFormat::fdi || table.empty()) return disk;
  const size_t data = header_size(format);
  disk.replace(data + 4, 4, "IPL1");  // the boot loader's mark in the first sector
  // The table fills the second sector: entries of 32 bytes, 16 of them in
  // a sector of 512 bytes, 8 in one of 256.
  for (size_t i = 0; i < table.size(); ++i) {
    const TablePartition& p = table[i];
    const size_t e = data + g.sector_size + 32 * i;
    put_le(disk, e + 0, p.mid, 1);
    put_le(disk, e + 1, p.sid, 1);
    // e + 2, e + 3: unused; e + 4 .. e + 7: where the IPL is, here the
    // first sector of the partition: sector, head, cylinder (16 bits).
    put_le(disk, e + 6, p.first_cylinder, 2);
    put_le(disk, e + 8, 0, 1);                  // first sector
    put_le(disk, e + 9, 0, 1);                  // first head
    put_le(disk, e + 10, p.first_cylinder, 2);  // first cylinder
    put_le(disk, e + 12, g.sectors - 1, 1);     // last sector: the cylinder's last
    put_le(disk, e + 13, g.heads - 1, 1);       // last head
    put_le(disk, e + 14, p.last_cylinder, 2);   // last cylinder
    std::string name = p.name;
    name.resize(16, ' ');
    disk.replace(e + 16, 16, name);
  }
  return disk;
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

int run_tool(const std::string& command, std::string* output, bool with_errors) {
  const std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 " + command +
                           (with_errors ? " 2>&1" : " 2>/dev/null");
  FILE* p = popen(line.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  const int status = pclose(p);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string mtools_volume(const std::string& image, uint64_t offset) {
  return image + "@@" + std::to_string(offset);
}

namespace {

void must_run(const std::string& command) {
  std::string out;
  const int status = run_tool(command, &out);
  EXPECT_EQ(status, 0) << command << "\n" << out;
}

std::string volume_arg(const std::string& image, uint64_t offset) {
  return "-i " + shell_quote(mtools_volume(image, offset));
}

// mtools takes a slash; the image's own separator is its business.
std::string dos_arg(const std::string& dos_path) { return shell_quote("::" + dos_path); }

}  // namespace

void mformat(const std::string& image, uint64_t offset, const FatFormat& f) {
  int code = 0;
  for (uint32_t s = f.sector_size; s > 128; s /= 2) ++code;  // 128 << code
  std::string command = "mformat " + volume_arg(image, offset) + " -T " + std::to_string(f.total_sectors) +
                        " -h " + std::to_string(f.heads) + " -s " + std::to_string(f.sectors_per_track) +
                        " -S " + std::to_string(code) + " -M " + std::to_string(f.sector_size) + " -H " +
                        std::to_string(f.hidden_sectors);
  if (f.cluster_sectors) command += " -c " + std::to_string(f.cluster_sectors);
  if (f.root_sectors) command += " -r " + std::to_string(f.root_sectors);
  must_run(command + " ::");
}

void mmd(const std::string& image, uint64_t offset, const std::string& dos_dir) {
  must_run("mmd " + volume_arg(image, offset) + " " + dos_arg(dos_dir));
}

void mcopy(const std::string& image, uint64_t offset, const std::string& host_file,
           const std::string& dos_path) {
  must_run("mcopy " + volume_arg(image, offset) + " " + shell_quote(host_file) + " " + dos_arg(dos_path));
}

void mdel(const std::string& image, uint64_t offset, const std::string& dos_path) {
  must_run("mdel " + volume_arg(image, offset) + " " + dos_arg(dos_path));
}

void mattrib_read_only(const std::string& image, uint64_t offset, const std::string& dos_path) {
  must_run("mattrib " + volume_arg(image, offset) + " +r " + dos_arg(dos_path));
}

std::string mtype(const std::string& image, uint64_t offset, const std::string& dos_path) {
  std::string out;
  const std::string command = "mtype " + volume_arg(image, offset) + " " + dos_arg(dos_path);
  EXPECT_EQ(run_tool(command, &out, false), 0) << command;
  return out;
}

std::string mshowfat(const std::string& image, uint64_t offset, const std::string& dos_path) {
  std::string out;
  EXPECT_EQ(run_tool("mshowfat " + volume_arg(image, offset) + " " + dos_arg(dos_path), &out), 0) << out;
  const size_t at = out.find('<');
  return at == std::string::npos ? out : out.substr(at, out.find_last_of('>') + 1 - at);
}

namespace {

uint32_t little(const std::string& bytes, uint64_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes.at(at + i));
  return v;
}

// The 11 bytes of an 8.3 name in a directory entry.
std::string entry_name(const std::string& dos_path) {
  const std::string name = dos_path.substr(dos_path.rfind('/') + 1);
  const size_t dot = name.find('.');
  std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  base.resize(8, ' ');
  ext.resize(3, ' ');
  return base + ext;
}

}  // namespace

void set_fat12(std::string& image, uint64_t offset, uint32_t n, uint16_t value) {
  const uint64_t fat = offset + little(image, offset + 14, 2) * little(image, offset + 11, 2);  // reserved * sector
  const uint64_t at = fat + n + n / 2;
  uint16_t pair = static_cast<uint16_t>(little(image, at, 2));
  pair = (n & 1) ? static_cast<uint16_t>((pair & 0x000F) | (value << 4))
                 : static_cast<uint16_t>((pair & 0xF000) | (value & 0x0FFF));
  image.at(at) = static_cast<char>(pair & 0xFF);
  image.at(at + 1) = static_cast<char>(pair >> 8);
}

void set_fat_entries(std::string& image, uint64_t offset, int fat_bits, uint32_t n, uint32_t value) {
  const uint64_t sector = little(image, offset + 11, 2);
  const uint64_t first = offset + little(image, offset + 14, 2) * sector;
  const uint64_t fat_bytes = little(image, offset + 22, 2) * sector;
  for (uint32_t copy = 0; copy < static_cast<uint8_t>(image.at(offset + 16)); ++copy) {
    const uint64_t fat = first + copy * fat_bytes;
    if (fat_bits == 16) {
      put_le(image, fat + 2 * n, value, 2);
      continue;
    }
    const uint64_t at = fat + n + n / 2;
    uint32_t pair = little(image, at, 2);
    pair = (n & 1) ? (pair & 0x000F) | ((value & 0x0FFF) << 4) : (pair & 0xF000) | (value & 0x0FFF);
    put_le(image, at, pair, 2);
  }
}

namespace {

struct FreeClusters {
  std::vector<uint64_t> at;  // where each free cluster starts in the image
  uint64_t bytes = 0;        // of a cluster
};

FreeClusters free_clusters(const std::string& image, uint64_t offset) {
  const uint64_t sector = little(image, offset + 11, 2);
  const uint64_t per_cluster = static_cast<uint8_t>(image.at(offset + 13));
  const uint64_t reserved = little(image, offset + 14, 2);
  const uint64_t fats = static_cast<uint8_t>(image.at(offset + 16));
  const uint64_t root_sectors = (little(image, offset + 17, 2) * 32 + sector - 1) / sector;
  uint64_t total = little(image, offset + 19, 2);
  if (total == 0) total = little(image, offset + 32, 4);
  const uint64_t fat_sectors = little(image, offset + 22, 2);
  const uint64_t data = reserved + fats * fat_sectors + root_sectors;
  const uint64_t clusters = (total - data) / per_cluster;
  const uint64_t fat = offset + reserved * sector;
  FreeClusters out;
  out.bytes = per_cluster * sector;
  for (uint64_t c = 2; c < clusters + 2; ++c) {
    uint32_t entry = 0;
    if (clusters < 4085) {
      const uint32_t pair = little(image, fat + c + c / 2, 2);
      entry = (c & 1) ? pair >> 4 : pair & 0x0FFF;
    } else {
      entry = little(image, fat + 2 * c, 2);
    }
    if (entry == 0) out.at.push_back(offset + (data + (c - 2) * per_cluster) * sector);
  }
  return out;
}

}  // namespace

std::string free_clusters_zeroed(const std::string& image, uint64_t offset) {
  std::string out = image;
  const FreeClusters free = free_clusters(image, offset);
  for (uint64_t at : free.at) {
    if (at >= out.size()) continue;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(free.bytes, out.size() - at));
    std::fill_n(out.begin() + static_cast<long>(at), n, '\0');
  }
  return out;
}

uint32_t free_cluster_count(const std::string& image, uint64_t offset) {
  return static_cast<uint32_t>(free_clusters(image, offset).at.size());
}

bool in_free_clusters(const std::string& image, uint64_t offset, uint64_t at, uint64_t size) {
  const FreeClusters free = free_clusters(image, offset);
  for (uint64_t i = at; i < at + size;) {
    const auto next = std::upper_bound(free.at.begin(), free.at.end(), i);
    if (next == free.at.begin() || i >= *std::prev(next) + free.bytes) return false;
    i = *std::prev(next) + free.bytes;
  }
  return true;
}

std::string make_fat_volume(int fat_bits, const std::vector<std::pair<std::string, std::string>>& files) {
  TestTempDir dir;
  const std::string image = dir / "volume";
  // One reserved sector, two FATs, one sector of root directory; a FAT16
  // of 17 sectors and 4104 clusters becomes one of 4085.
  const uint32_t sectors = fat_bits == 12 ? 4110 : 4140;
  write_file(image, std::string(sectors * 512ull, '\0'));
  mformat(image, 0, FatFormat{512, sectors, 32, 1, 0, 1, 1});
  for (const auto& [name, bytes] : files) {
    write_file(dir / "file", bytes);
    mcopy(image, 0, dir / "file", "/" + name);
  }
  std::string volume = read_file(image);
  if (fat_bits == 16) {
    constexpr uint32_t kCut = 1 + 2 * 17 + 1 + 4085;
    put_le(volume, 19, kCut, 2);
    volume.resize(kCut * 512ull);
  }
  return volume;
}

ImageSource image_source(const std::string& bytes) {
  return ImageSource{bytes.size(), [&bytes](uint64_t at, void* buffer, size_t count) {
                       if (at > bytes.size() || count > bytes.size() - at) return false;
                       std::memcpy(buffer, bytes.data() + at, count);
                       return true;
                     }};
}

void cross_link(const std::string& image, uint64_t offset, const std::string& file_path,
                const std::string& other_path) {
  const std::string chain = mshowfat(image, offset, file_path);
  const size_t end = chain.find_last_of('>');
  const size_t start = chain.find_last_of("<-", end);
  ASSERT_NE(start, std::string::npos) << chain;
  const auto last = static_cast<uint16_t>(std::stoul(chain.substr(start + 1, end - start - 1)));
  const std::string other_chain = mshowfat(image, offset, other_path);
  ASSERT_EQ(other_chain.find('-'), std::string::npos) << "one cluster: " << other_chain;
  const auto other = static_cast<uint32_t>(std::stoul(other_chain.substr(1)));
  std::string bytes = read_file(image);
  const size_t entry = bytes.find(entry_name(other_path), offset);
  ASSERT_NE(entry, std::string::npos);
  bytes.at(entry + 26) = static_cast<char>(last & 0xFF);
  bytes.at(entry + 27) = static_cast<char>(last >> 8);
  set_fat12(bytes, offset, other, 0);
  write_file(image, bytes);
}

int fsck_volume(const std::string& image, uint64_t offset, uint64_t size, std::string* output) {
  TestTempDir dir;
  const std::string whole = read_file(image);
  if (offset + size > whole.size()) return -1;
  write_file(dir / "volume", whole.substr(offset, size));
  return run_tool("fsck.fat -n " + shell_quote(dir / "volume"), output);
}

long count_differences(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return -1;
  long n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

TestHdi make_test_hdi(const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& files) {
  const Geometry g{512, 17, 8, 40};
  write_file(path, make_disk(DiskFormat::hdi, g, {TablePartition{0xA0, 0xA1, 1, 39, "MS-DOS 5.00"}}));
  const TestHdi hdi{path, cylinder_offset(DiskFormat::hdi, g, 1), 39ull * 8 * 17 * 512};
  mformat(path, hdi.volume_offset,
          FatFormat{1024, static_cast<uint32_t>(hdi.volume_size / 1024), g.sectors, g.heads, 8 * 17});
  TestTempDir scratch;
  std::vector<std::string> made;
  for (const auto& [dos_path, bytes] : files) {
    for (size_t slash = dos_path.find('/', 1); slash != std::string::npos;
         slash = dos_path.find('/', slash + 1)) {
      const std::string dir = dos_path.substr(0, slash);
      if (std::find(made.begin(), made.end(), dir) != made.end()) continue;
      mmd(path, hdi.volume_offset, dir);
      made.push_back(dir);
    }
    write_file(scratch / "file", bytes);
    mcopy(path, hdi.volume_offset, scratch / "file", dos_path);
  }
  return hdi;
}

TestHdi make_large_test_hdi(const std::string& path, uint32_t cylinders) {
  const Geometry g{512, 17, 8, cylinders};
  const Geometry first{512, 17, 8, 1};
  const uint16_t last = static_cast<uint16_t>(cylinders - 1);
  // The header of the whole disk, then its first cylinder with the table.
  const std::string start = make_disk(DiskFormat::raw, first, {TablePartition{0xA0, 0xA1, 1, last, "MS-DOS 5.00"}});
  write_file(path, image_header(DiskFormat::hdi, g) + start);
  const uint64_t size = header_size(DiskFormat::hdi) + g.bytes();
  if (truncate(path.c_str(), static_cast<off_t>(size)) != 0) ADD_FAILURE() << "cannot make " << path << " longer";
  const TestHdi hdi{path, cylinder_offset(DiskFormat::hdi, g, 1), uint64_t{last} * 8 * 17 * 512};
  mformat(path, hdi.volume_offset,
          FatFormat{1024, static_cast<uint32_t>(hdi.volume_size / 1024), g.sectors, g.heads, 8 * 17});
  return hdi;
}

std::string make_d88(const std::string& sectors, const Geometry& g, const std::vector<uint32_t>& order,
                     bool write_protected, const std::vector<D88Sector>& skip) {
  std::string d(0x2B0, '\0');
  d.replace(0, 8, "KANATUNE");                              // the disk's name, NUL-terminated
  d[0x1A] = static_cast<char>(write_protected ? 0x10 : 0);  // write protect
  d[0x1B] = 0x20;                                           // media: 2HD
  int code = 0;
  for (uint32_t s = g.sector_size; s > 128; s /= 2) ++code;  // 128 << code
  for (uint32_t c = 0; c < g.cylinders; ++c) {
    for (uint32_t h = 0; h < g.heads; ++h) {
      put_le(d, 0x20 + 4 * (c * g.heads + h), d.size(), 4);  // where the track starts
      const auto skipped = [&](uint32_t r) {
        for (const D88Sector& s : skip) {
          if (s.cylinder == c && s.head == h && s.record == r) return true;
        }
        return false;
      };
      uint32_t in_track = 0;
      for (uint32_t r : order) in_track += !skipped(r);
      for (uint32_t r : order) {
        if (skipped(r)) continue;
        std::string header(16, '\0');
        header[0] = static_cast<char>(c);      // cylinder
        header[1] = static_cast<char>(h);      // head
        header[2] = static_cast<char>(r);      // record, from 1
        header[3] = static_cast<char>(code);   // size code
        put_le(header, 4, in_track, 2);        // sectors in the track
        put_le(header, 14, g.sector_size, 2);  // data size
        const uint64_t lba = (uint64_t{c} * g.heads + h) * g.sectors + (r - 1);
        d += header + sectors.substr(lba * g.sector_size, g.sector_size);
      }
    }
  }
  put_le(d, 0x1C, d.size(), 4);  // disk size
  return d;
}

std::string d88_sectors(const std::string& d88, const Geometry& g) {
  std::string out(g.bytes(), '\0');
  std::vector<bool> seen(g.bytes() / g.sector_size, false);
  for (uint32_t t = 0; t < g.cylinders * g.heads; ++t) {
    uint64_t at = static_cast<uint8_t>(d88[0x20 + 4 * t]) | static_cast<uint8_t>(d88[0x21 + 4 * t]) << 8 |
                  static_cast<uint64_t>(static_cast<uint8_t>(d88[0x22 + 4 * t])) << 16;
    for (uint32_t s = 0; s < g.sectors; ++s) {
      const auto c = static_cast<uint8_t>(d88.at(at)), h = static_cast<uint8_t>(d88.at(at + 1)),
                 r = static_cast<uint8_t>(d88.at(at + 2));
      const uint64_t lba = (uint64_t{c} * g.heads + h) * g.sectors + (r - 1u);
      out.replace(lba * g.sector_size, g.sector_size, d88.substr(at + 16, g.sector_size));
      seen.at(lba) = true;
      at += 16 + g.sector_size;
    }
  }
  for (bool s : seen) {
    if (!s) return {};
  }
  return out;
}

extern char** environ;

OtherProgramHolding::OtherProgramHolding(const std::string& path) {
#ifdef __EMSCRIPTEN__
  // No other process under node: holding_ stays false and the test says so.
  (void)path;
  return;
#endif
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, 3);  // dup2 clears close-on-exec
  char sleep_name[] = "sleep";
  char seconds[] = "120";
  char* argv[] = {sleep_name, seconds, nullptr};
  pid_t pid;
  const int spawned = posix_spawnp(&pid, "sleep", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  if (spawned != 0) return;
  pid_ = pid;
  // Until it has become sleep, the child is a copy of this program.
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  for (int i = 0; i < 500 && !holding_; ++i) {
    char target[PATH_MAX];
    const ssize_t n = readlink(exe.c_str(), target, sizeof target - 1);
    if (n > 0) {
      target[n] = '\0';
      const std::string name = target;
      holding_ = name.size() >= 6 && name.compare(name.size() - 6, 6, "/sleep") == 0;
    }
    if (!holding_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

OtherProgramHolding::~OtherProgramHolding() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status;
  waitpid(pid_, &status, 0);
}
