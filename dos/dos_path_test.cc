#include "dos/dos_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <filesystem>
#include <string>

#include "testing/temp_dir.h"
#include "text/sjis.h"

namespace {

class DosPath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    dir.make_dir("pc98");
    dir.write("pc98/NecAik1.drv", "driver");
    dir.make_dir("表ソ");  // both trail bytes are 0x5C
    dir.write("表ソ/necaik1.drv", "driver");
    dir.make_dir("dup");
    dir.write("dup/Abc", "");
    dir.write("dup/aBC", "");
    dir.make_dir("exact");
    dir.write("exact/NAME", "");
    dir.write("exact/name", "");
    dir.write("a.drv", "");
    dir.make_dir("prefix");
    dir.write("prefix/Necaik", "");
    // Names that Unicode spells otherwise than Windows-31J reads them back.
    dir.make_dir("wave");
    dir.write("wave/1\u301C3.dat", "");  // wave dash, 0x8160 as U+FF5E reads back
    dir.make_dir("dash");
    dir.write("dash/x\u2212y", "");  // minus sign, 0x817C as U+FF0D reads back
    dir.write("dash/X\uFF0DY", "");
    dir.make_dir("twodash");
    dir.write("twodash/a\u2212b", "");
    dir.write("twodash/A\u2212B", "");
    dir.make_dir("kana");
    dir.write("kana/\u30C2.dat", "");  // ヂ 0x8361: ア 0x8341 but for a trail byte's case
  }

  // Shift-JIS path under the test directory.
  std::string typed(const char* sjis_rest) const { return dir.path() + sjis_rest; }

  TestTempDir dir;
};

TEST_F(DosPath, FindsEachComponentByNameOrItsOneMatchInAnyCase) {
  struct Case {
    const char* typed;  // Shift-JIS, after the test directory
    PathLookup lookup;
    std::string host;  // UTF-8, after the test directory
  } cases[] = {
      {"/PC98/NECAIK1.DRV", PathLookup::found, "/pc98/NecAik1.drv"},
      {"\\PC98\\NECAIK1.DRV", PathLookup::found, "/pc98/NecAik1.drv"},
      {"/pc98/NecAik1.drv", PathLookup::found, "/pc98/NecAik1.drv"},
      {"//PC98\\/NECAIK1.DRV", PathLookup::found, "/pc98/NecAik1.drv"},
      {"/PC98/../PC98/./NECAIK1.DRV", PathLookup::found, "/pc98/../pc98/./NecAik1.drv"},
      {"/表ソ/NECAIK1.DRV"_sj, PathLookup::found, "/表ソ/necaik1.drv"},
      {"\\表ソ\\NECAIK1.DRV"_sj, PathLookup::found, "/表ソ/necaik1.drv"},
      {"/EXACT/NAME", PathLookup::found, "/exact/NAME"},
      {"/EXACT/name", PathLookup::found, "/exact/name"},
      {"/PC98", PathLookup::found, "/pc98"},
      {"/DUP/ABC", PathLookup::not_found, ""},
      {"/PREFIX/NECAIK1.DRV", PathLookup::new_name, "/prefix/NECAIK1.DRV"},
      {"/PREFIX/NECAI", PathLookup::new_name, "/prefix/NECAI"},
      {"/DUP/ABC/X", PathLookup::not_found, ""},
      {"/PC98/NEW.DAT", PathLookup::new_name, "/pc98/NEW.DAT"},
      {"/表ソ/新規.DAT"_sj, PathLookup::new_name, "/表ソ/新規.DAT"},
      {"/NOPE/X.DRV", PathLookup::not_found, ""},
      {"/PC98/", PathLookup::not_found, ""},
      {"/PC98\\", PathLookup::not_found, ""},
      {"/PC98/NECAIK1.DRV/X", PathLookup::not_found, ""},
      {"/PC98/\x82", PathLookup::not_found, ""},          // a lead byte alone
      {"/PC98/\x86\xA2", PathLookup::not_found, ""},      // a PC-9801 line character
      {"/PC98/\x80", PathLookup::not_found, ""},
      // A name is the same when it is the same in Shift-JIS.
      {"/WAVE/1\x81\x60" "3.DAT", PathLookup::found, "/wave/1\u301C3.dat"},
      {"/DASH/X\x81\x7CY", PathLookup::found, "/dash/X\uFF0DY"},
      {"/DASH/x\x81\x7Cy", PathLookup::found, "/dash/X\uFF0DY"},  // its own spelling first
      {"/TWODASH/A\x81\x7C" "B", PathLookup::not_found, ""},
      {"/KANA/\x83\x41.DAT", PathLookup::new_name, "/kana/\u30A2.DAT"},
      // Nothing is expanded: these are plain names that match nothing.
      {"/*.DRV", PathLookup::new_name, "/*.DRV"},
      {"/A.DR?", PathLookup::new_name, "/A.DR?"},
      {"/~", PathLookup::new_name, "/~"},
      {"/$HOME", PathLookup::new_name, "/$HOME"},
      {"/$(TRUE)", PathLookup::new_name, "/$(TRUE)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string host = "untouched";
    EXPECT_EQ(resolve_dos_path(typed(c.typed).c_str(), &host), c.lookup);
    if (c.lookup != PathLookup::not_found) {
      EXPECT_EQ(host, dir.path() + c.host);
    }
  }
}

TEST_F(DosPath, EmptyOrNoPathIsNotFound) {
  std::string host;
  EXPECT_EQ(resolve_dos_path("", &host), PathLookup::not_found);
  EXPECT_EQ(resolve_dos_path(nullptr, &host), PathLookup::not_found);
  EXPECT_EQ(resolve_dos_path("/", &host), PathLookup::not_found);
  EXPECT_EQ(resolve_dos_path("\\\\", &host), PathLookup::not_found);
}

TEST_F(DosPath, RelativePathsStartAtTheCurrentDirectory) {
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  std::string host;
  const PathLookup a = resolve_dos_path("PC98\\NECAIK1.DRV", &host);
  const std::string host_a = host;
  const PathLookup b = resolve_dos_path("表ソ\\NEW.DAT"_sj, &host);
  const std::string host_b = host;
  const PathLookup c = resolve_dos_path("A.DRV", &host);
  const std::string host_c = host;
  ASSERT_EQ(chdir(saved), 0);

  EXPECT_EQ(a, PathLookup::found);
  EXPECT_EQ(host_a, "pc98/NecAik1.drv");
  EXPECT_EQ(b, PathLookup::new_name);
  EXPECT_EQ(std::filesystem::path(host_b).lexically_normal(), "表ソ/NEW.DAT");
  EXPECT_EQ(c, PathLookup::found);
  EXPECT_EQ(host_c, "a.drv");
}

TEST_F(DosPath, AWholePathTypedInCapitals) {
  std::string upper = dir.path() + "/PC98/NECAIK1.DRV";
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string host;
  ASSERT_EQ(resolve_dos_path(upper.c_str(), &host), PathLookup::found) << upper;
  EXPECT_TRUE(std::filesystem::equivalent(host, dir / "pc98/NecAik1.drv"));
}

TEST(DosPathNames, ShiftJisToUtf8) {
  std::string utf8;
  ASSERT_TRUE(sjis_name_to_utf8("\x95\x5c\x83\x5c\xb1" "A~", &utf8));
  EXPECT_EQ(utf8, "表ソｱA~");
  EXPECT_FALSE(sjis_name_to_utf8("\x95", &utf8));
  EXPECT_FALSE(sjis_name_to_utf8("\x86\xA3", &utf8));
  EXPECT_FALSE(sjis_name_to_utf8(std::string("A\0B", 3), &utf8));
}

}  // namespace
