/*
 * Checks the constant name tables: their texts against UTF-8 spelled out here and converted by
 * to_sjis, the key label block, the scan codes of the base keys, and the lookups between text,
 * stored value and index. Order matters throughout, since an index into a table is also a field
 * position or a base-key number. The last test turns to the record's own resets and works on the
 * global custom_data, which it overwrites first.
 */
#include "custom/name_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "testing/screen_text.h"

namespace {

// The tables' texts, as a person reads them; each must be exactly the
// Windows-31J conversion of these characters.
void expect_texts(const char* const* table, const std::vector<std::string>& utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    EXPECT_EQ(std::string(table[i]), to_sjis(utf8[i])) << utf8[i];
  }
}

TEST(NameTables, TextsAreTheirWindows31JBytes) {
  expect_texts(mode_item_names, {"入力文字幅", "入力文字種", "入力位置", "ローマ字入力", "句読点変換",
                                 "同音語表示", "ガイド表示", "かな小文字"});
  expect_texts(function_names,
               {"変換戻し／クリア", "一括確定", "カーソル左移動", "カーソル右移動", "直前文字削除",
                "文節左移動", "文節右移動", "現在位置文字削除", "（挿入モード）", "次候補群", "変換",
                "読み部分確定", "カーソル先頭", "行末まで削除", "情報表示", "読み一括確定",
                "ひらがなモード", "英数モード", "カタカナモード", "全角／半角切替", "コード入力選択",
                "２バイト半角切替", "辞書切替", "単語登録", "単語削除", "拡張機能呼び出し",
                "ひらがな変換", "英数変換", "カタカナ変換", "半角変換", "（補助機能）",
                "（機能内容不明）", "前候補群", "部首選択", "ローマ字入力切替", "直接／間接切替",
                "文節延長", "文節縮小", "部首変換１", "部首変換２", "カーソル左移動２",
                "ガイド表示切替", "直前文字削除２", "表示選択", "部分確定"});
  expect_texts(color_items, {"入力文字", "仮変換文節", "変換文節", "着目文節", "文節修正中",
                             "モード表示", "AIモード表示", "ガイド表示"});
  expect_texts(base_key_names, {"NONE", "ESC", "BS", "TAB", "RET", "SPACE", "XFER", "INS", "DEL",
                                "↑", "←", "→", "↓", "NFER", "F1", "F2", "F3", "F4", "F5", "F6",
                                "F7", "F8", "F9", "F10", "VF1", "VF2", "VF3", "VF4", "VF5", "RLUP",
                                "RLDN", "HOME", "HELP", "@", "A", "B", "C", "D", "E", "F", "G", "H",
                                "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
                                "V", "W", "X", "Y", "Z", "^", "[", "\\", "]", "_"});
  EXPECT_EQ(std::string(ATTR_WORD_REVERSE), to_sjis("反転"));
  EXPECT_EQ(std::string(ATTR_WORD_UNDERLINE), to_sjis("下線"));

  const std::vector<std::vector<std::string>> options = {
      {"全角", "半角"},
      {"ひらがな", "カタカナ", "英数"},
      {"カーソル位置", "システムライン"},
      {"する", "しない"},
      {"する", "しない"},
      {"直接", "一覧", "１", "２", "３", "４", "５", "６", "７", "８", "９"},
      {"する", "しない"},
      {"ＬＡ", "ＸＡ"},
  };
  for (int i = 0; i < MODE_COUNT; ++i) {
    // A wrong count ends the test here, before the inner loop could run past the expected options
    // or the table.
    ASSERT_EQ(mode_items[i].count, static_cast<int>(options[i].size()));
    for (int j = 0; j < mode_items[i].count; ++j)
      EXPECT_EQ(std::string(mode_items[i].options[j].name), to_sjis(options[i][j]));
  }
  const char* colours[] = {"青", "赤", "紫", "緑", "水", "黄", "白"};
  for (int j = 0; j < COLOR_NAME_COUNT; ++j) EXPECT_EQ(std::string(color_names[j].name), to_sjis(colours[j]));
}

// Each label is six bytes: (無効) is 1+2+2+1, 字削除 is 3 times 2, and blanks fill up the shorter ones.
// A label of the wrong length would shift all that follow, so the block is compared whole.
TEST(NameTables, KeyLabelsBlock) {
  const std::string labels(key_labels.data(), key_labels.size());
  const std::string utf8 =
      "(無効)(無効)(無効)(無効)(無効)(無効)(無効)字削除 挿入 次候補 変換 読み確 先頭 行削除 情報 "
      "無変換 ひら  英数  カタ 全／半コード２半角辞切替 登録  削除  拡張 ひら変英数変カタ変 半変 "
      "環境-2(^_^;)前候補 部首 ローマ直／間 延長  縮小 部首変部首変左移動ガイド 後退       部分確";
  EXPECT_EQ(labels, to_sjis(utf8));
  EXPECT_EQ(labels.size(), 270u);
}

// What the driver's slot table and the hook routine rely on: a scan code
// names one key, and every letter key's code lies where the hook lets CTRL
// decide. The codes themselves are checked where the writer puts them
// (sysfile/driver_golden_test.cc) and on the keyboard's rows below.
TEST(NameTables, BaseKeyFacts) {
  std::set<int> scans;
  for (int b = 0; b < BASE_KEY_COUNT; ++b) scans.insert(base_keys[b].scan_code);
  // A set drops duplicates, so 65 codes are left only when no two entries, NONE included, share
  // one.
  EXPECT_EQ(scans.size(), 65u) << "a scan code names at most one base key";
  // Entries 33 to 64 are @, A to Z, ^, [, \, ] and _: the 32 keys taken with CTRL only.
  for (int b = 33; b <= 64; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(base_keys[b].combo_class, COMBO_CTRL_ONLY);
    EXPECT_GE(base_keys[b].scan_code, 0x0C);
    EXPECT_LE(base_keys[b].scan_code, 0x33);
    // 0x0E, 0x0F and 0x1C fall inside the range just checked but lie between the keyboard rows, so
    // they need a test of their own.
    for (uint8_t excluded : {0x00, 0x0E, 0x0F, 0x1C}) EXPECT_NE(base_keys[b].scan_code, excluded);
  }
}

// The CTRL+letter keys' scan codes follow the rows of the PC-9801 keyboard,
// left to right; a blank is a key that is not one of them.
TEST(NameTables, LetterScanCodesFollowTheKeyboardRows) {
  // A key's code is the row's first code plus its position, so each blank must hold its place: _
  // stands ten after Z, 0x29 + 10 = 0x33.
  struct Row {
    uint8_t first_scan;
    const char* keys;
  } rows[] = {{0x0C, "^\\"}, {0x10, "QWERTYUIOP@["}, {0x1D, "ASDFGHJKL  ]"}, {0x29, "ZXCVBNM   _"}};
  int found = 0;
  for (const Row& r : rows) {
    for (int i = 0; r.keys[i]; ++i) {
      if (r.keys[i] == ' ') continue;
      const char name[] = {r.keys[i], '\0'};
      const int16_t b = find_name(name, base_key_names, BASE_KEY_COUNT);
      // find_name gives -1 for an unknown name; stopping here keeps it from being used as an
      // index.
      ASSERT_GE(b, 33) << name;
      EXPECT_EQ(base_keys[b].scan_code, r.first_scan + i) << name;
      ++found;
    }
  }
  // 2 + 12 + 10 + 8 different keys, so the rows cover entries 33 to 64 completely.
  EXPECT_EQ(found, 32);
}

TEST(NameTables, Lookups) {
  EXPECT_EQ(find_name("NONE", base_key_names, BASE_KEY_COUNT), 0);
  EXPECT_EQ(find_name("ESC", base_key_names, BASE_KEY_COUNT), 1);
  EXPECT_EQ(find_name("esc", base_key_names, BASE_KEY_COUNT), -1) << "case matters";
  EXPECT_EQ(find_name("Esc", base_key_names, BASE_KEY_COUNT), -1);
  EXPECT_EQ(find_name(to_sjis("部分確定").c_str(), function_names, FUNCTION_COUNT), 44);

  // The value is the stored byte, not the option's position: 直接 comes first in item 5 yet is
  // stored as 0xFF.
  struct ModeCase {
    int item;
    uint8_t value;
    const char* option;  // nullptr: no option has the value
  } modes[] = {{1, 0x04, nullptr}, {1, 0x02, "カタカナ"}, {3, 0x02, nullptr}, {5, 0x0A, nullptr},
               {5, 0xFF, "直接"},  {6, 0x01, nullptr},    {6, 0x02, "しない"}, {7, 0x4D, nullptr},
               {0, 0x10, "半角"},  {2, 0x01, "システムライン"}};
  for (const ModeCase& c : modes) {
    const ModeOption* o = mode_option_for(c.item, c.value);
    if (!c.option) {
      EXPECT_EQ(o, nullptr) << c.item << " " << int(c.value);
    } else {
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(std::string(o->name), to_sjis(c.option));
    }
  }
  EXPECT_EQ(find_mode_option(5, to_sjis("３").c_str()), 4);

  // Underline 0x08 and reverse 0x04 are dropped before the match: 0xC9 becomes 0xC1, 黄. The rest
  // must fit exactly, so no colour bits (0x01), a clear visible bit (0xE0) or a set blink bit
  // (0xE3) give -1.
  struct ColorCase {
    TextAttr value;
    int16_t index;
  } colours[] = {{0xC9, 5}, {0xA5, 4}, {0xED, 6}, {0x21, 0}, {0x01, -1}, {0xE0, -1}, {0xE3, -1}};
  for (const ColorCase& c : colours) EXPECT_EQ(color_index_for(c.value), c.index) << int(c.value);
  EXPECT_EQ(find_color_name(to_sjis("紫").c_str()), 2);
  // Only the low byte counts: 0x0B is entry 11, and 0x0100 has a modifier but no key.
  EXPECT_EQ(std::string(key_name(0x100B)), to_sjis("→"));
  EXPECT_EQ(std::string(key_name(0x0100)), "NONE");
}

TEST(CustomData, DefaultsAfterStart) {
  custom_data = CustomData{};
  reset_defaults();
  const uint8_t modes[] = {0x00, 0x06, 0x00, 0x01, 0x01, 0x03, 0x00, 0x4C};
  const TextAttr colours[] = {0xC1, 0xC9, 0xA1, 0xA5, 0xC5, 0xE1, 0xE1, 0xE5};
  for (int i = 0; i < MODE_COUNT; ++i) EXPECT_EQ(custom_data.modes[i], modes[i]) << i;
  for (int i = 0; i < COLOR_COUNT; ++i) EXPECT_EQ(custom_data.colors[i], colours[i]) << i;
  EXPECT_EQ(custom_data.note.text, nullptr);
  // The low byte is the base key and the high byte the modifier: 0x13 is entry 19, F6, and 0x06 is
  // XFER.
  EXPECT_EQ(custom_data.keys[16], 0x0113);
  EXPECT_EQ(custom_data.keys[39], 0x0806);

  int assigned = 0;
  std::set<int> base;
  for (KeyCode k : custom_data.keys) {
    // The comma keeps both steps under the if, so the zero of an unassigned function is not taken
    // as a base key.
    if (k) ++assigned, base.insert(k & 0xFF);
  }
  EXPECT_EQ(assigned, 27);
  EXPECT_EQ(base.size(), 17u);
  EXPECT_LE(*base.rbegin(), 32) << "the defaults hold no CTRL+letter key";

  uint8_t split[3];
  // One byte packs three modes: 0x1F yields 0x10, 0x06 and 0x01, and bit 0x08 belongs to none of
  // them.
  split_mode_flags(0x1F, split);
  EXPECT_EQ(split[0], 0x10);
  EXPECT_EQ(split[1], 0x06);
  EXPECT_EQ(split[2], 0x01);

  custom_data.keys[0] = 0;
  reset_modes();
  reset_colors();
  EXPECT_EQ(custom_data.keys[0], 0) << "the mode and colour resets leave the keys alone";
}

}  // namespace
