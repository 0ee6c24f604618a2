#include "text/sjis.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/screen_text.h"

namespace {

#define EXPECT_LIKE_ICONV(text) EXPECT_EQ(std::string(text##_sj), iconv_sjis(text)) << text

TEST(SjisLiteral, MatchesIconvWindows31J) {
  EXPECT_LIKE_ICONV("NEC AIかな漢字変換 カスタマイズユーティリティー");
  EXPECT_LIKE_ICONV("変更が保存されていません。このまま終了してよろしいですか?");
  EXPECT_LIKE_ICONV("またのご利用をお待ち申しております。");
  EXPECT_LIKE_ICONV("↓↑=選択  RET=実行  ESC=終了");
  EXPECT_LIKE_ICONV("Y=終了  N=継続");
  EXPECT_LIKE_ICONV("《 操作キーカスタマイズ   》");
  EXPECT_LIKE_ICONV("～－∥￢");       // the Windows-31J forms
  EXPECT_LIKE_ICONV("ｶﾅ ｱｲｳ");        // half-width katakana are single bytes
  EXPECT_LIKE_ICONV("①Ⅰ㈱");          // NEC special characters
  EXPECT_EQ(std::string("～"_sj), "\x81\x60");
  EXPECT_EQ(std::string("ｱ"_sj), "\xB1");
}

TEST(SjisLiteral, LengthIsTheShiftJisByteCount) {
  EXPECT_EQ((sjis_length<"あa">), 3u);
  EXPECT_EQ((sjis_length<"《 終了                   》">), 28u);
}

}  // namespace
