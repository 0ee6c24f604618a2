// What the data file tests share: the file written right after start-up,
// and a fixture that puts the program back into its start-up state. Whole
// files are read and written with testing/files.h.
#ifndef KANATUNE_TESTING_DATA_FILES_H_
#define KANATUNE_TESTING_DATA_FILES_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "custom/custom_data.h"
#include "files/dos_file.h"
#include "testing/files.h"
#include "testing/program_state.h"
#include "testing/screen_text.h"
#include "testing/temp_dir.h"
#include "machine/vram.h"
#include "screen/path_prompt.h"
#include "screen/text_screen.h"

namespace data_test {

// Readable UTF-8 with LF line ends to the Shift-JIS bytes with CR LF.
inline std::string sjis_crlf(std::string_view utf8) {
  std::string crlf;
  for (char c : utf8) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return to_sjis(crlf);
}

// The data file right after start-up, without a note: lines 1..3, and the
// lines after the note from "[MODE]" on.
inline constexpr std::string_view kHeadLines =
    "[KANATUNE 01.01]\n"
    "\n"
    "[NOTE]\n";
inline constexpr std::string_view kBodyLines =
    "[MODE]\n"
    "入力文字幅 = 全角\n"
    "入力文字種 = ひらがな\n"
    "入力位置 = カーソル位置\n"
    "ローマ字入力 = する\n"
    "句読点変換 = する\n"
    "同音語表示 = ３\n"
    "ガイド表示 = する\n"
    "かな小文字 = ＬＡ\n"
    "\n"
    "[KEY]\n"
    "変換戻し／クリア = ESC\n"
    "一括確定 = RET\n"
    "カーソル左移動 = ←\n"
    "カーソル右移動 = →\n"
    "直前文字削除 = BS\n"
    "文節左移動 = ↑\n"
    "文節右移動 = ↓\n"
    "現在位置文字削除 = DEL\n"
    "（挿入モード） = NONE\n"
    "次候補群 = XFER\n"
    "変換 = SPACE\n"
    "読み部分確定 = NONE\n"
    "カーソル先頭 = NONE\n"
    "行末まで削除 = NONE\n"
    "情報表示 = NONE\n"
    "読み一括確定 = TAB\n"
    "ひらがなモード = SHIFT F6\n"
    "英数モード = SHIFT F8\n"
    "カタカナモード = SHIFT F7\n"
    "全角／半角切替 = SHIFT F9\n"
    "コード入力選択 = SHIFT F10\n"
    "２バイト半角切替 = NONE\n"
    "辞書切替 = NONE\n"
    "単語登録 = NONE\n"
    "単語削除 = NONE\n"
    "拡張機能呼び出し = F10\n"
    "ひらがな変換 = F6\n"
    "英数変換 = F8\n"
    "カタカナ変換 = F7\n"
    "半角変換 = F9\n"
    "（補助機能） = NONE\n"
    "（機能内容不明） = NONE\n"
    "前候補群 = SHIFT XFER\n"
    "部首選択 = NONE\n"
    "ローマ字入力切替 = NONE\n"
    "直接／間接切替 = NONE\n"
    "文節延長 = CTRL →\n"
    "文節縮小 = CTRL ←\n"
    "部首変換１ = SHIFT NFER\n"
    "部首変換２ = GRPH XFER\n"
    "カーソル左移動２ = NONE\n"
    "ガイド表示切替 = NONE\n"
    "直前文字削除２ = NONE\n"
    "表示選択 = NONE\n"
    "部分確定 = NFER\n"
    "\n"
    "[COLOR]\n"
    "入力文字 = 黄\n"
    "仮変換文節 = 黄 下線\n"
    "変換文節 = 水\n"
    "着目文節 = 水 反転\n"
    "文節修正中 = 黄 反転\n"
    "モード表示 = 白\n"
    "AIモード表示 = 白\n"
    "ガイド表示 = 白 反転\n";

// The file with a note of the given lines (UTF-8, each ended by LF), or
// with the one empty line that stands for no note.
inline std::string example_file(std::string_view note_lines = "\n") {
  return sjis_crlf(std::string(kHeadLines) + std::string(note_lines) + std::string(kBodyLines));
}

// The state right after start-up, with the message and prompt rows empty.
class DataFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    ASSERT_FALSE(dir.path().empty());
  }
  void TearDown() override { discard_note(); }
  std::string note_text() const {
    return custom_data.note.text ? std::string(custom_data.note.text, custom_data.note.length)
                                 : std::string();
  }
  TestTempDir dir;
};

}  // namespace data_test

#endif  // KANATUNE_TESTING_DATA_FILES_H_
