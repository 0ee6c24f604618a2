// FAT12 and FAT16 volumes made by mformat and filled by mcopy, read back
// as mtype reads them; what fsck.fat calls damage is damage here too.
#include "image/fat_volume.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/disk_images.h"
#include "testing/temp_dir.h"

namespace {

// Bytes that differ from cluster to cluster.
std::string numbered(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 13 + i / 512) & 0xFF);
  return s;
}

// The file in the root as the volume's chain gives it; ok or why not.
FatCheck read_root_file(const std::string& volume, const std::string& name, std::string* bytes,
                        int* fat_bits = nullptr) {
  const ImageSource source = image_source(volume);
  FatVolume v;
  const char* reason = "";
  FatCheck check = open_fat_volume(source, 0, volume.size(), &v, &reason);
  if (check != FatCheck::ok) return check;
  if (fat_bits) *fat_bits = v.fat_bits;
  FatEntry entry;
  if ((check = find_file(source, v, {name}, &entry, &reason)) != FatCheck::ok) return check;
  std::vector<FileExtent> extents;
  if ((check = file_extents(v, entry, &extents, &reason)) != FatCheck::ok) return check;
  bytes->clear();
  for (const FileExtent& e : extents) bytes->append(volume, e.at, e.length);
  return FatCheck::ok;
}

std::string fsck_words(const std::string& volume, int* status) {
  TestTempDir dir;
  write_file(dir / "volume", volume);
  std::string words;
  *status = run_tool("fsck.fat -n -v " + shell_quote(dir / "volume"), &words);
  return words;
}

class FatRead : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (run_tool("mtype -V") != 0 || run_tool("fsck.fat --help") > 1) GTEST_SKIP() << "no mtools or dosfstools";
    volume = make_fat_volume(GetParam(), {{"F.BIN", numbered(3000)}, {"W.BIN", numbered(2048)}});
  }
  // The last of F.BIN's clusters, 2 to 7, which mcopy gave it first.
  static constexpr uint32_t kLast = 7;
  uint32_t clusters() const { return GetParam() == 12 ? 4084 : 4085; }
  std::string volume;
};

// Either side of 4 084 clusters, a file of some clusters and a half, and
// one of exactly four.
TEST_P(FatRead, TheKindOfFatIsThatOfItsClusterCount) {
  int status = 0;
  const std::string words = fsck_words(volume, &status);
  ASSERT_EQ(status, 0) << words;
  ASSERT_NE(words.find(std::to_string(GetParam()) + " bit entries"), std::string::npos) << words;
  ASSERT_NE(words.find(std::to_string(clusters()) + " data clusters"), std::string::npos) << words;
  for (const auto& [name, size] : {std::pair<std::string, size_t>{"F.BIN", 3000}, {"W.BIN", 2048}}) {
    SCOPED_TRACE(name);
    std::string bytes;
    int bits = 0;
    ASSERT_EQ(read_root_file(volume, name, &bytes, &bits), FatCheck::ok);
    EXPECT_EQ(bits, GetParam());
    EXPECT_EQ(bytes, numbered(size));
  }
}

// Every value from the first end mark to the last ends a chain.
TEST_P(FatRead, EveryEndMarkEndsAChain) {
  const uint32_t top = GetParam() == 12 ? 0xFFF : 0xFFFF;
  for (const uint32_t mark : {top - 7, top - 1, top}) {
    SCOPED_TRACE(testing::Message() << std::hex << mark);
    std::string marked = volume;
    set_fat_entries(marked, 0, GetParam(), kLast, mark);
    int status = 0;
    const std::string words = fsck_words(marked, &status);
    ASSERT_EQ(status, 0) << words;
    std::string bytes;
    ASSERT_EQ(read_root_file(marked, "F.BIN", &bytes), FatCheck::ok);
    EXPECT_EQ(bytes, numbered(3000));
  }
}

// The last cluster is clusters + 1; one more is outside the volume, even
// where the FAT has an entry for it that ends the chain.
TEST_P(FatRead, AChainIntoTheClusterPastTheVolumeIsDamage) {
  std::string spoilt = volume;
  const uint32_t past = clusters() + 2;
  set_fat_entries(spoilt, 0, GetParam(), kLast - 1, past);
  set_fat_entries(spoilt, 0, GetParam(), past, GetParam() == 12 ? 0xFFF : 0xFFFF);
  int status = 0;
  const std::string words = fsck_words(spoilt, &status);
  ASSERT_NE(status, 0);
  ASSERT_NE(words.find("out of range"), std::string::npos) << words;
  std::string bytes;
  EXPECT_EQ(read_root_file(spoilt, "F.BIN", &bytes), FatCheck::damaged);
  const char* reason = "";
  const ImageSource source = image_source(spoilt);
  FatVolume v;
  ASSERT_EQ(open_fat_volume(source, 0, spoilt.size(), &v, &reason), FatCheck::ok);
  EXPECT_EQ(check_cluster_owners(source, v, &reason), FatCheck::damaged);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatRead, ::testing::Values(12, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Fat" + std::to_string(info.param);
                         });

}  // namespace
