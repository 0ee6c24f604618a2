// CONFIG.SYS read from its bytes: each text with what every boot choice
// loads worked out by hand from MS-DOS's rules for the file.
#include "sysfile/config_sys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// A choice as "MENU: FILE@LINE FILE@LINE?" ("-" for no menu; "?" for an
// asked line).
std::vector<std::string> spelled(const ConfigSys& c) {
  std::vector<std::string> out;
  for (const ConfigChoice& choice : c.choices) {
    std::string s = (choice.in_menu ? choice.menu : "-") + ":";
    for (const ConfigLoad& l : choice.loads) s += " " + l.file + "@" + std::to_string(l.line) + (l.ask ? "?" : "");
    out.push_back(s);
  }
  return out;
}

struct TextCase {
  const char* name;
  std::string text;
  std::vector<std::string> choices;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const TextCase kTexts[] = {
    {"Empty", "", {"-:"}},
    {"PlainCrLf", "FILES=20\r\nDEVICE=A:\\DOS\\NECAIK1.DRV\r\n", {"-: A:\\DOS\\NECAIK1.DRV@2"}},
    {"LfAndNoLastEnd", "files=20\ndevice=x.sys", {"-: x.sys@2"}},
    {"BlanksAndTabsAroundEquals", " \tDevice \t= \tX.SYS  /P\r\n", {"-: X.SYS@1"}},
    {"BlankInPlaceOfEquals", "DEVICE X.SYS\r\n", {"-: X.SYS@1"}},
    {"ParametersAreNotLoaded", "DEVICE=A.SYS B.SYS,C.SYS\r\nDEVICE=D.SYS/X E.SYS\r\n", {"-: A.SYS@1 D.SYS@2"}},
    {"DeviceHighRegions", "DEVICEHIGH /L:1,12048;2,300 /S =C:\\DOS\\X.SYS\r\n", {"-: C:\\DOS\\X.SYS@1"}},
    {"DeviceHighEqualsThenRegions", "DEVICEHIGH=/L:2 C:\\X.SYS\r\n", {"-: C:\\X.SYS@1"}},
    {"DeviceHighSize", "devicehigh size=1A0 X.SYS 9\r\n", {"-: X.SYS@1"}},
    {"FileCalledSize", "DEVICEHIGH=SIZE.SYS\r\n", {"-: SIZE.SYS@1"}},
    {"Asked", "DEVICE?=X.SYS\r\nDEVICEHIGH ?= Y.SYS\r\n", {"-: X.SYS@1? Y.SYS@2?"}},
    {"Remarks", "REM DEVICE=A.SYS\r\n;DEVICE=B.SYS\r\n  rem\tDEVICE=C.SYS\r\nREMARK=D.SYS\r\nDEVICE=E.SYS\r\n",
     {"-: E.SYS@5"}},
    {"OtherKeywordsAreNotDevices", "DEVICES=A.SYS\r\nINSTALL=B.EXE\r\nSHELL=C.COM\r\nDEVICEHIGHER=D.SYS\r\n", {"-:"}},
    {"EndOfFileMark", "DEVICE=A.SYS\r\n\x1A" "DEVICE=B.SYS\r\n", {"-: A.SYS@1"}},
    {"NulBytesInALine", std::string("DEVICE=A.SYS\r\nDEV\0CE=B.SYS\r\nDEVICE=C.SYS\0X\r\n", 44),
     {std::string("-: A.SYS@1 C.SYS\0X@3", 20)}},
    {"BlocksWithoutAMenu", "DEVICE=A.SYS\r\n[COMMON]\r\nDEVICE=B.SYS\r\n[OTHER]\r\nDEVICE=C.SYS\r\n", {"-: A.SYS@1 B.SYS@3"}},
    {"MenuWithCommon",
     "[MENU]\r\nMENUITEM=NEW, New driver\r\nMENUITEM=OLD\r\nMENUDEFAULT=NEW,5\r\n[COMMON]\r\nDEVICE=HIMEM.SYS\r\n"
     "[NEW]\r\nDEVICE=\\DOS\\NECAIK1.DRV\r\n[old]\r\nDEVICE=\\OLD\\NECAIK1.DRV\r\n[COMMON]\r\nDEVICE=LAST.SYS\r\n",
     {"New driver: HIMEM.SYS@6 \\DOS\\NECAIK1.DRV@8 LAST.SYS@12", "OLD: HIMEM.SYS@6 \\OLD\\NECAIK1.DRV@10 LAST.SYS@12"}},
    {"Submenu",
     "[MENU]\r\nSUBMENU=MORE, More\r\nMENUITEM=PLAIN\r\n[MORE]\r\nMENUITEM=A\r\nMENUITEM=B,Bee\r\n[PLAIN]\r\n[A]\r\n"
     "DEVICE=A.SYS\r\n[B]\r\nDEVICE=B.SYS\r\n",
     {"A: A.SYS@9", "Bee: B.SYS@11", "PLAIN:"}},
    {"SubmenuLoop", "[MENU]\r\nSUBMENU=MENU\r\nMENUITEM=A\r\n[A]\r\nDEVICE=A.SYS\r\n", {"A: A.SYS@5"}},
    {"Include",
     "[MENU]\r\nMENUITEM=ONE\r\n[SHARED]\r\nDEVICE=S.SYS\r\n[ONE]\r\nINCLUDE=shared\r\nINCLUDE=SHARED\r\n"
     "INCLUDE=MISSING\r\nDEVICE=O.SYS\r\n",
     {"ONE: S.SYS@4 O.SYS@9"}},
    {"IncludeLoop", "[MENU]\r\nMENUITEM=A\r\n[A]\r\nINCLUDE=B\r\nDEVICE=A.SYS\r\n[B]\r\nINCLUDE=A\r\nDEVICE=B.SYS\r\n",
     {"A: B.SYS@8 A.SYS@5"}},
    {"ItemOfAMissingBlock", "DEVICE=C.SYS\r\n[MENU]\r\nMENUITEM=GONE\r\n", {"GONE: C.SYS@1"}},
    {"NineItemsAMenu",
     "[MENU]\r\nMENUITEM=A1\r\nMENUITEM=A2\r\nMENUITEM=A3\r\nMENUITEM=A4\r\nMENUITEM=A5\r\nMENUITEM=A6\r\n"
     "MENUITEM=A7\r\nMENUITEM=A8\r\nMENUITEM=A9\r\nMENUITEM=A10\r\n",
     {"A1:", "A2:", "A3:", "A4:", "A5:", "A6:", "A7:", "A8:", "A9:"}},
    {"MenuWithoutItems", "[MENU]\r\n[COMMON]\r\nDEVICE=A.SYS\r\n", {"-: A.SYS@3"}},
    {"DevicesInTheMenuBlock", "[MENU]\r\nMENUITEM=A\r\nDEVICE=M.SYS\r\n[A]\r\n", {"A:"}},
    {"HeaderWithoutItsBracket", "[MENU\r\nDEVICE=A.SYS\r\n", {"-: A.SYS@2"}},
    {"ShiftJisNames", "MENUITEM=X\r\n[MENU]\r\nMENUITEM=KT,\x93\xfa\x96\x7b\x8c\xea\r\n[KT]\r\n"
                      "DEVICE=\\\x95\x5c\\NECAIK1.DRV\r\n",
     {"\x93\xfa\x96\x7b\x8c\xea: \\\x95\x5c\\NECAIK1.DRV@5"}},
};
// clang-format on

class ConfigSysText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConfigSysText, LoadsWhatMsDosLoads) {
  const ConfigSys read = read_config_sys(GetParam().text);
  EXPECT_EQ(spelled(read), GetParam().choices);
  EXPECT_FALSE(read.read_in_part);
}

INSTANTIATE_TEST_SUITE_P(Texts, ConfigSysText, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigSys, LinesOfAnyLengthAndManyBlocksEndInTime) {
  std::string text = "DEVICE=" + std::string(1 << 20, 'A') + "\r\n";
  // Each menu item's block includes every block after it.
  text += "[MENU]\r\n";
  for (int i = 0; i < 9; ++i) text += "SUBMENU=S" + std::to_string(i) + "\r\n";
  for (int i = 0; i < 9; ++i) {
    text += "[S" + std::to_string(i) + "]\r\n";
    for (int j = 0; j < 9; ++j) text += "MENUITEM=B" + std::to_string(i * 9 + j) + "\r\n";
  }
  for (int b = 0; b < 81; ++b) {
    text += "[B" + std::to_string(b) + "]\r\nDEVICE=X.SYS\r\n";
    for (int c = 0; c < 20000 / 81; ++c) text += "INCLUDE=B" + std::to_string((b + c + 1) % 81) + "\r\n";
  }
  const ConfigSys read = read_config_sys(text);
  ASSERT_FALSE(read.choices.empty());
  EXPECT_EQ(read.choices[0].loads.front().file.size(), size_t{1} << 20);
}

struct PathCase {
  const char* file;
  bool ok;
  int drive;
  std::vector<std::string> names;
};

TEST(ConfigSys, FileNamesAreTakenFromTheBootDrivesRoot) {
  const PathCase cases[] = {
      {"NECAIK1.DRV", true, 0, {"NECAIK1.DRV"}},
      {"dos\\necaik1.drv", true, 0, {"DOS", "NECAIK1.DRV"}},
      {"\\DOS\\NECAIK1.DRV", true, 0, {"DOS", "NECAIK1.DRV"}},
      {"c:\\DOS\\.\\..\\KT\\X.DRV", true, 2, {"KT", "X.DRV"}},
      {"B:X.DRV", true, 1, {"X.DRV"}},
      {"\\\x95\x5c\\X.DRV", true, 0, {"\x95\x5c", "X.DRV"}},
      {"1:\\X.DRV", false, 0, {}},
      {"\\DOS\\", false, 0, {}},
      {"\\DOS\\\\X.DRV", false, 0, {}},
      {"LONGERNAME.DRV", false, 0, {}},
      {"C:", false, 2, {}},
  };
  for (const PathCase& c : cases) {
    int drive = -1;
    std::vector<std::string> names;
    EXPECT_EQ(config_file_path(c.file, &drive, &names), c.ok) << c.file;
    if (c.ok) {
      EXPECT_EQ(drive, c.drive) << c.file;
      EXPECT_EQ(names, c.names) << c.file;
    }
  }
}

}  // namespace
