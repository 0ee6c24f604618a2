// The editing screens in the real program, in a real terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "custom/custom_data.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"
#include "testing/synthetic_driver.h"
#include "testing/tmux_session.h"

namespace {

constexpr int kMessageRow = 21;
constexpr int kGuideRow = 23;
constexpr int kDos50 = 3;

// The terminal's look of the first character of `text` on a row of a
// capture with escapes: foreground SGR number (30..37, 90..97, 39 default),
// underline and reverse; fg 0 when the text is not on the row. tmux carries
// the look from row to row, so the capture is read from its start.
struct Look {
  int fg = 39;
  bool underline = false;
  bool reverse = false;
  bool operator==(const Look&) const = default;
};

void apply_sgr(Look& look, const std::string& params) {
  size_t p = 0;
  while (p <= params.size()) {
    size_t q = params.find(';', p);
    if (q == std::string::npos) q = params.size();
    const int n = q == p ? 0 : std::atoi(params.substr(p, q - p).c_str());
    if (n == 0) look = Look{};
    if (n == 4) look.underline = true;
    if (n == 24) look.underline = false;
    if (n == 7) look.reverse = true;
    if (n == 27) look.reverse = false;
    if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97) || n == 39) look.fg = n;
    p = q + 1;
  }
}

Look look_of(TmuxSession& tmux, int row, const std::string& text) {
  const std::vector<std::string> rows = tmux.rows(true);
  if (row >= static_cast<int>(rows.size())) return Look{0, false, false};
  const size_t at = rows[static_cast<size_t>(row)].find(text);
  if (at == std::string::npos) return Look{0, false, false};
  Look look;
  for (int r = 0; r <= row; ++r) {
    const std::string& line = rows[static_cast<size_t>(r)];
    const size_t end = r == row ? at : line.size();
    for (size_t i = line.find("\033["); i < end; i = line.find("\033[", i + 1)) {
      const size_t m = line.find_first_not_of("0123456789;", i + 2);
      if (m == std::string::npos || m >= end) break;
      if (line[m] == 'm') apply_sgr(look, line.substr(i + 2, m - i - 2));
    }
  }
  return look;
}

// A capture with escapes as it looks: each character with its look, and a
// blank that is neither underlined nor reversed the same in any colour,
// since it shows none (whether it was written or erased); a row's blanks
// at its end left out.
std::string as_seen(const std::string& capture) {
  std::string out, row;
  Look look;
  for (size_t i = 0; i < capture.size();) {
    if (capture.compare(i, 2, "\033[") == 0) {
      const size_t m = capture.find_first_not_of("0123456789;", i + 2);
      if (m == std::string::npos) break;
      if (capture[m] == 'm') apply_sgr(look, capture.substr(i + 2, m - i - 2));
      i = m + 1;
      continue;
    }
    const auto lead = static_cast<unsigned char>(capture[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string c = capture.substr(i, length);
    i += length;
    if (c == "\n") {
      out += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
      row.clear();
    } else if (c == " " && !look.underline && !look.reverse) {
      row += ' ';
    } else {
      row += "{" + std::to_string(look.fg) + (look.underline ? "u" : "") + (look.reverse ? "r" : "") + "}";
      row += c;
    }
  }
  return out + row;
}

class ScreensTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "no tmux";
  }
  void TearDown() override { reset_defaults(); }

  // The menu, waiting for a key with its guide drawn.
  static bool at_menu(TmuxSession& tmux) { return tmux.wait_for_text("RET=実行", kGuideRow); }
  // Waits until the screen stops changing and returns it as it looks.
  static std::string settled(TmuxSession& tmux) {
    std::string last = tmux.capture(true);
    tmux.wait_until([&] {
      usleep(100 * 1000);
      const std::string now = tmux.capture(true);
      const bool same = now == last;
      last = now;
      return same;
    });
    return as_seen(last);
  }
  TempDir scratch;
};

TEST_F(ScreensTmux, ChangesCommittedOnBothScreensAreGuardedAndWritten) {
  TmuxSession tmux(TmuxSession::quote(KANATUNE_BINARY));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(at_menu(tmux));
  const std::string menu = settled(tmux);

  // 初期環境設定: 入力文字幅 to 半角, committed with RET.
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("【初期環境設定】", 0));
  ASSERT_TRUE(tmux.wait_for_text("E=終了", kGuideRow));
  tmux.send_keys({"Right"});
  ASSERT_TRUE(tmux.wait_until([&] { return look_of(tmux, 3, "半角").reverse; }));
  EXPECT_EQ(look_of(tmux, 3, "全角"), (Look{97, false, false}));
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(at_menu(tmux));
  EXPECT_EQ(settled(tmux), menu) << "the menu is back as it was";

  // 表示色カスタマイズ: the preview in its colours; 入力文字 to 白.
  tmux.send_keys({"Down", "Down"});
  ASSERT_TRUE(tmux.wait_until([&] { return look_of(tmux, 7, "《 表示色").reverse; }));
  const std::string menu_on_colors = settled(tmux);
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("【表示色カスタマイズ】", 0));
  ASSERT_TRUE(tmux.wait_for_text("E=終了", kGuideRow));
  EXPECT_EQ(look_of(tmux, 13, "日本語入力システムを"), (Look{93, true, false}));
  EXPECT_EQ(look_of(tmux, 13, "せんたくするときには"), (Look{93, false, false}));
  EXPECT_EQ(look_of(tmux, 15, "柔軟な"), (Look{96, false, true}));
  EXPECT_EQ(look_of(tmux, 15, "操作性が"), (Look{96, false, false}));
  EXPECT_EQ(look_of(tmux, 17, "そのために"), (Look{93, false, true}));
  EXPECT_NE(tmux.row(19).find("R半かな @"), std::string::npos) << "the committed 半角";
  EXPECT_EQ(look_of(tmux, 19, "R半かな"), (Look{97, false, false}));
  tmux.send_keys({"Right"});
  ASSERT_TRUE(tmux.wait_until([&] { return look_of(tmux, 13, "せんたく").fg == 97; }));
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(at_menu(tmux));
  EXPECT_EQ(settled(tmux), menu_on_colors) << "the menu is back as it was";

  // Leaving asks; N keeps the program running.
  tmux.send_keys({"Escape"});
  ASSERT_TRUE(tmux.wait_for_text("変更が保存されていません。このまま終了してよろしいですか?", kMessageRow));
  ASSERT_TRUE(tmux.wait_for_text("Y=終了  N=継続", kGuideRow));
  tmux.send_keys({"n"});
  ASSERT_TRUE(at_menu(tmux));
  EXPECT_EQ(tmux.row(kMessageRow).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(tmux.exit_status(), -1) << "still running";

  // What was committed is what a driver gets.
  reset_defaults();
  custom_data.modes[0] = 0x10;
  custom_data.colors[0] = 0xE1;
  const std::string expected_path = scratch.file("NECAIK1.DRV");
  write_file(expected_path, synthetic_driver(kDos50));
  ASSERT_EQ(store_driver_data(expected_path.c_str(), kDos50), DRIVER_OK);
  const std::string path = tmux.dir() + "/NECAIK1.DRV";
  ASSERT_LE(path.size(), 56u);
  tmux.write_file("NECAIK1.DRV", synthetic_driver(kDos50));
  tmux.send_keys({"Up", "Up", "Up", "Enter"});  // システムデータ書き込み
  ASSERT_TRUE(tmux.wait_for_text("パス名を入力してください。", kMessageRow));
  tmux.send_text(path);
  tmux.send_keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("よろしいですか?", kMessageRow));
  tmux.send_keys({"y"});
  ASSERT_TRUE(tmux.wait_for_text("カスタマイズデータを書き込みました。", kMessageRow));
  EXPECT_EQ(first_difference(tmux.read_file("NECAIK1.DRV"), read_file(expected_path)), -1);

  tmux.send_keys({"Escape"});  // written: no question
  ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
  EXPECT_EQ(tmux.exit_status(), 0);
}

}  // namespace
