// Golden files: what a write leaves in a driver of each build, every byte
// written out here from the driver's layout (the block offsets of each
// build, the slot table's three columns, the assignment words, the hook
// routine and its jump) and from the keyboard's codes. Nothing is taken
// from the program's tables, so a wrong offset, code or word in them shows.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "sysfile/driver_reader.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/program_state.h"
#include "testing/run_program.h"
#include "testing/synthetic_driver.h"

namespace {

// Where each build keeps its blocks, and the two things of the hook that
// depend on the build.
struct Build {
  const char* name;
  int16_t index;  // its place in the order the builds are tried
  uint16_t slot_table_at, assign_tables_at, label_block_at, hook_at;
  uint8_t ctrl_state[2];  // ctrl_state_addr in the hook routine, low byte first
  uint8_t jump[3];        // E9 and label_block_at - (hook_at + 3), low byte first
  uint16_t color_at[8];
  uint16_t mode_at[5];  // the flag byte, then modes 3, 4, 5, 6
  uint16_t small_kana_table_at, small_kana_code_at, small_kana_at;
};

const Build kBuilds[] = {
    {"DOS3.3C", 0, 0x15FD, 0x165E, 0x191A, 0x1F6C,
     {0x9F, 0x29},        // 0x299F
     {0xE9, 0xAB, 0xF9},  // 0x191A - 0x1F6F = -0x0655 = 0xF9AB
     {0x7EAA, 0x7EAC, 0x7EAE, 0x7EB0, 0x7EB2, 0x9073, 0x8D54, 0x906B},
     {0x1F8E, 0x2915, 0x29AE, 0x29B2, 0x2A40}, 0xA5C2, 0xA786, 0xA99D},
    {"Windows 3.0x", 1, 0x15FD, 0x165E, 0x191A, 0x1F6C,
     {0x9F, 0x29},        // 0x299F
     {0xE9, 0xAB, 0xF9},  // as DOS3.3C
     {0x7EAA, 0x7EAC, 0x7EAE, 0x7EB0, 0x7EB2, 0x9073, 0x8D54, 0x906B},
     {0x1F8E, 0x2915, 0x29AE, 0x29B2, 0x2A40}, 0xA5C2, 0xA786, 0xA99D},
    {"DOS3.3D", 2, 0x1688, 0x16E8, 0x1837, 0x1E91,
     {0xA4, 0xED},        // 0xEDA4
     {0xE9, 0xA3, 0xF9},  // 0x1837 - 0x1E94 = -0x065D = 0xF9A3
     {0x6F78, 0x6F7A, 0x6F7C, 0x6F7E, 0x6F80, 0x8214, 0x7EF5, 0x820C},
     {0xDCAC, 0xDE07, 0xDE08, 0xDE0A, 0xDE0B}, 0x97E4, 0x99C6, 0x9BFF},
    {"DOS5.0", 3, 0x1A84, 0x1AE4, 0x1C33, 0x232D,
     {0xA6, 0xF2},        // 0xF2A6
     {0xE9, 0x03, 0xF9},  // 0x1C33 - 0x2330 = -0x06FD = 0xF903
     {0x7446, 0x7448, 0x744A, 0x744C, 0x744E, 0x86E2, 0x83C3, 0x86DA},
     {0xE1AE, 0xE309, 0xE30A, 0xE30C, 0xE30D}, 0x9CB2, 0x9E94, 0xA0CD},
    {"DOS5.0A", 4, 0x1AD4, 0x1B34, 0x1C83, 0x23AF,
     {0x79, 0xF2},        // 0xF279
     {0xE9, 0xD1, 0xF8},  // 0x1C83 - 0x23B2 = -0x072F = 0xF8D1
     {0x784A, 0x784C, 0x784E, 0x7850, 0x7852, 0x8AED, 0x87CE, 0x8AE5},
     {0xE370, 0xE4D3, 0xE4D4, 0xE4D6, 0xE4D7}, 0xA108, 0xA379, 0xA5B2},
};

// Longer than every build's last patched byte (0xE4D7 of DOS5.0A).
constexpr size_t kImageSize = 0xF000;

// The slot table of the standard settings: keys 1..32 each in its own
// slot. Column 0 the plain scan code, column 1 with SHIFT, column 2 with
// CTRL; FF where the key has none.
const uint8_t kPlainSlots[96] = {
    // column 0, slots 1..32
    0x00, 0x0E, 0x0F, 0x1C, 0x34, 0x35, 0x38, 0x39,  // ESC BS TAB RET SPACE XFER INS DEL
    0x3A, 0x3B, 0x3C, 0x3D, 0x51, 0x62, 0x63, 0x64,  // ↑ ← → ↓ NFER F1 F2 F3
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x52,  // F4 .. F10, VF1
    0x53, 0x54, 0x55, 0x56, 0x36, 0x37, 0x3E, 0x3F,  // VF2 .. VF5 RLUP RLDN HOME HELP
    // column 1: SHIFT
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xA5, 0xFF, 0xFF,  // XFER A5
    0xFF, 0xFF, 0xFF, 0xFF, 0xA1, 0x82, 0x83, 0x84,  // NFER A1, F1 82 ..
    0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0xC2,  // .. F10 8B, VF1 C2
    0xC3, 0xC4, 0xC5, 0xC6, 0xFF, 0xFF, 0xAE, 0xFF,  // .. VF5 C6, HOME AE
    // column 2: CTRL
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xB5, 0xFF, 0xFF,  // XFER B5
    0xFF, 0xFF, 0xFF, 0xFF, 0xB1, 0x92, 0x93, 0x94,  // NFER B1, F1 92 ..
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0xD2,  // .. F10 9B, VF1 D2
    0xD3, 0xD4, 0xD5, 0xD6, 0xFF, 0xFF, 0xFF, 0xFF,  // .. VF5 D6, HOME has no CTRL code
};

// The standard settings with CTRL + @ on function 22: @ is the first of the
// CTRL+letter keys, so the table holds only the keys in use (1..6, 8..13,
// F6..F10 and @), each of 1..32 in its own slot, and @ takes the highest
// free one, 32. Every other slot is empty, FF in all three columns.
const uint8_t kLetterSlots[96] = {
    // column 0
    0x00, 0x0E, 0x0F, 0x1C, 0x34, 0x35, 0xFF, 0x39,  // ESC BS TAB RET SPACE XFER, INS unused, DEL
    0x3A, 0x3B, 0x3C, 0x3D, 0x51, 0xFF, 0xFF, 0xFF,  // ↑ ← → ↓ NFER, F1 F2 F3 unused
    0xFF, 0xFF, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0xFF,  // F4 F5 unused, F6 .. F10, VF1 unused
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1A,  // VF2 .. HOME unused; slot 32: @
    // column 1
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xA5, 0xFF, 0xFF,  // XFER A5
    0xFF, 0xFF, 0xFF, 0xFF, 0xA1, 0xFF, 0xFF, 0xFF,  // NFER A1
    0xFF, 0xFF, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0xFF,  // F6 87 .. F10 8B
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // @ has no SHIFT code
    // column 2
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xB5, 0xFF, 0xFF,  // XFER B5
    0xFF, 0xFF, 0xFF, 0xFF, 0xB1, 0xFF, 0xFF, 0xFF,  // NFER B1
    0xFF, 0xFF, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0xFF,  // F6 97 .. F10 9B
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // @ has no CTRL code
};

// Word f of both assignment tables for the standard settings: FFFF for no
// key, else the modifier byte over the slot number, which in both tables
// above is the key's own number for every key but @. Table 1's fixed words
// of functions 02, 03, 05 and 06 (000A 000B 0009 000C) are what the
// standard settings hold there anyway.
const uint16_t kDefaultWords[45] = {
    0x0001, 0x0004, 0x000A, 0x000B, 0x0002,  // 00 ESC, 01 RET, 02 ←, 03 →, 04 BS
    0x0009, 0x000C, 0x0008, 0xFFFF, 0x0006,  // 05 ↑, 06 ↓, 07 DEL, 08 none, 09 XFER
    0x0005, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,  // 10 SPACE, 11..14 none
    0x0003, 0x0113, 0x0115, 0x0114, 0x0116,  // 15 TAB, 16..19 SHIFT + F6 F8 F7 F9
    0x0117, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,  // 20 SHIFT + F10, 21..24 none
    0x0017, 0x0013, 0x0015, 0x0014, 0x0016,  // 25..29 F10 F6 F8 F7 F9
    0xFFFF, 0xFFFF, 0x0106, 0xFFFF, 0xFFFF,  // 30 31 none, 32 SHIFT + XFER, 33 34 none
    0xFFFF, 0x100B, 0x100A, 0x010D, 0x0806,  // 35 none, 36 CTRL + →, 37 CTRL + ←, 38 SHIFT + NFER, 39 GRPH + XFER
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x000D,  // 40..43 none, 44 NFER
};
constexpr uint16_t kCtrlAtWord = 0x1020;  // function 22: CTRL (10) on slot 32

// The hook routine over the labels of functions 00..06; bytes 31 and 32
// take the build's ctrl_state_addr.
const uint8_t kHookCode[42] = {
    0x80, 0xFC, 0x33, 0x77, 0x16,  // cmp ah,33h; ja +16h (to 27)
    0x80, 0xFC, 0x00, 0x74, 0x11,  // cmp ah,00h; je +11h (ESC)
    0x80, 0xFC, 0x0E, 0x74, 0x0C,  // cmp ah,0Eh; je +0Ch (BS)
    0x80, 0xFC, 0x0F, 0x74, 0x07,  // cmp ah,0Fh; je +07h (TAB)
    0x80, 0xFC, 0x1C, 0x74, 0x02,  // cmp ah,1Ch; je +02h (RET)
    0xEB, 0x03,                    // jmp +03h (to 30)
    0xF8, 0x58, 0xC3,              // 27: clc; pop ax; ret
    0xA0, 0xFF, 0xFF,              // 30: mov al,[ctrl_state_addr]
    0x24, 0x10, 0x75, 0xF6,        // and al,10h; jnz -0Ah (to 27)
    0xF9, 0x58, 0xC3,              // stc; pop ax; ret
    0x20, 0x20,                    // never run
};

// Labels of functions 07..44, six bytes each, as the front end shows them.
const char kLabels[] =
    "字削除 挿入 次候補 変換 読み確 先頭 行削除 情報 無変換 ひら  英数  カタ 全／半コード"
    "２半角辞切替 登録  削除  拡張 ひら変英数変カタ変 半変 環境-2(^_^;)前候補 部首 ローマ"
    "直／間 延長  縮小 部首変部首変左移動ガイド 後退       部分確";

// iconv's Windows-31J for a text.
std::string windows31j(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* op = out.data();
  size_t il = utf8.size(), ol = out.size();
  const size_t r = iconv(cd, &in, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - ol);
  return out;
}

// The file a write of the standard settings, with or without CTRL + @ on
// function 22, makes of image in build b.
std::string golden(const Build& b, const std::string& image, bool ctrl_at) {
  std::string g = image;
  auto put = [&g](uint32_t at, const uint8_t* bytes, size_t n) {
    g.replace(at, n, reinterpret_cast<const char*>(bytes), n);
  };
  auto put_byte = [&put](uint32_t at, uint8_t byte) { put(at, &byte, 1); };

  // Label block: the hook routine, then the labels of 07..44.
  put(b.label_block_at, kHookCode, sizeof kHookCode);
  put(b.label_block_at + 31, b.ctrl_state, 2);
  const std::string labels = windows31j(kLabels);
  EXPECT_EQ(labels.size(), 6u * 38);
  put(b.label_block_at + 42, reinterpret_cast<const uint8_t*>(labels.data()), labels.size());

  put(b.slot_table_at, ctrl_at ? kLetterSlots : kPlainSlots, 96);

  // Table 1 in bytes 0..89, table 2 in 90..179, words low byte first.
  for (int f = 0; f < 45; ++f) {
    const uint16_t w = ctrl_at && f == 22 ? kCtrlAtWord : kDefaultWords[f];
    for (uint32_t table : {0u, 90u}) {
      put_byte(b.assign_tables_at + table + 2 * f, static_cast<uint8_t>(w & 0xFF));
      put_byte(b.assign_tables_at + table + 2 * f + 1, static_cast<uint8_t>(w >> 8));
    }
  }

  // The hook site: the jump to the routine, or the build's own return.
  const uint8_t own_return[3] = {0xF8, 0x58, 0xC3};  // clc; pop ax; ret
  put(b.hook_at, ctrl_at ? b.jump : own_return, 3);

  const uint8_t colors[8] = {0xC1, 0xC9, 0xA1, 0xA5, 0xC5, 0xE1, 0xE1, 0xE5};
  for (int i = 0; i < 8; ++i) put_byte(b.color_at[i], colors[i]);
  // Flag byte 0x00 | 0x06 | 0x00 (width, kind, position); modes 3, 4, 5, 6.
  const uint8_t modes[5] = {0x06, 0x01, 0x01, 0x03, 0x00};
  for (int j = 0; j < 5; ++j) put_byte(b.mode_at[j], modes[j]);

  // Small kana "ＬＡ" (mode 7 = 0x4C): the table's entries for L, X, l, x
  // at the character code less 0x20, and the two code bytes.
  put_byte(b.small_kana_table_at + 0x2C, 0x23);  // 'L'
  put_byte(b.small_kana_table_at + 0x38, 0xFF);  // 'X'
  put_byte(b.small_kana_table_at + 0x4C, 0x23);  // 'l'
  put_byte(b.small_kana_table_at + 0x58, 0xFF);  // 'x'
  put_byte(b.small_kana_code_at, 0x58);
  put_byte(b.small_kana_code_at + 4, 0x78);
  put_byte(b.small_kana_at, 0x4C);
  return g;
}

class DriverGolden : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  void TearDown() override { discard_note(); }

  TempDir dir;
  std::string path = dir.file("NECAIK1.DRV");
  const std::string image = filler(kImageSize);
};

TEST_F(DriverGolden, WriteGivesTheGoldenFileOfEachBuild) {
  for (bool ctrl_at : {false, true}) {
    for (const Build& b : kBuilds) {
      SCOPED_TRACE(std::string(b.name) + (ctrl_at ? ", CTRL + @ alone" : ", standard settings"));
      reset_defaults();
      if (ctrl_at) custom_data.keys[22] = 0x1000 | 33;  // CTRL + @, base key 33
      // The write identifies the build again on its handle: the file
      // carries the build's signatures, in bytes no block covers.
      std::string before = synthetic_driver(b.index);
      if (before.size() < image.size()) before += image.substr(before.size());
      write_file(path, before);
      ASSERT_EQ(store_driver_data(path.c_str(), b.index), DRIVER_OK);
      const std::string written = read_file(path);
      const std::string expected = golden(b, before, ctrl_at);
      ASSERT_EQ(written.size(), expected.size());
      const long at = first_difference(written, expected);
      EXPECT_EQ(at, -1) << "first differing byte at 0x" << std::hex << at;
    }
  }
}

// A golden file read back: the keys come from the slots the words point
// at, the modes from the flag byte and the mode bytes.
TEST_F(DriverGolden, ReadTakesTheRecordFromTheGoldenFileOfEachBuild) {
  for (const Build& b : kBuilds) {
    SCOPED_TRACE(b.name);
    write_file(path, golden(b, image, true));
    custom_data = CustomData{};
    ASSERT_EQ(load_driver_data(path.c_str(), b.index), DRIVER_OK);
    for (int f = 0; f < 45; ++f) {
      const KeyCode expected = f == 22 ? 0x1021 : kDefaultWords[f] == 0xFFFF ? 0 : kDefaultWords[f];
      EXPECT_EQ(custom_data.keys[f], expected) << "function " << f;
    }
    const uint8_t modes[8] = {0x00, 0x06, 0x00, 0x01, 0x01, 0x03, 0x00, 0x4C};
    EXPECT_EQ(std::memcmp(custom_data.modes, modes, 8), 0);
    const uint8_t colors[8] = {0xC1, 0xC9, 0xA1, 0xA5, 0xC5, 0xE1, 0xE1, 0xE5};
    EXPECT_EQ(std::memcmp(custom_data.colors, colors, 8), 0);
  }
}

// kanatune set and get on the golden files: CTRL + @ on function 22 and
// back, a setting and a colour, each byte where the layout puts it.
TEST_F(DriverGolden, SetAndGetOnTheGoldenFileOfEachBuild) {
  for (const Build& b : kBuilds) {
    SCOPED_TRACE(b.name);
    std::string before = synthetic_driver(b.index);
    if (before.size() < image.size()) before += image.substr(before.size());
    const std::string standard = golden(b, before, false);
    write_file(path, standard);
    ProgramResult r = run_kanatune({"get", "NECAIK1.DRV", "key.22", "入力文字幅", "color.0"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string old_values = r.out;
    const std::string old_key = old_values.substr(0, old_values.find('\n'));
    r = run_kanatune({"set", "NECAIK1.DRV", "key.22=CTRL+@"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string written = read_file(path);
    EXPECT_EQ(first_difference(written, golden(b, before, true)), -1);
    EXPECT_EQ(run_kanatune({"get", "NECAIK1.DRV", "key.22"}, dir.path()).out, "^@\n");

    r = run_kanatune({"set", "NECAIK1.DRV", "key.22=" + old_key, "入力文字幅=半角", "color.0=赤 反転"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected = standard;
    expected[b.mode_at[0]] = static_cast<char>(0x16);  // width 0x10 | kind 0x06
    expected[b.color_at[0]] = static_cast<char>(0x45);  // red 0x41 | reverse 0x04
    written = read_file(path);
    ASSERT_EQ(written.size(), expected.size());
    const long at = first_difference(written, expected);
    EXPECT_EQ(at, -1) << "first differing byte at 0x" << std::hex << at;
    EXPECT_EQ(run_kanatune({"get", "NECAIK1.DRV", "key.22", "入力文字幅", "color.0"}, dir.path()).out,
              old_key + "\n半角\n赤 反転\n");
  }
}

}  // namespace
