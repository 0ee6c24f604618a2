#include "text/sjis.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/screen_text.h"

namespace {

// The run-time codec, which follows iconv code by code (sjis_codec_test.cc).
#define EXPECT_LIKE_CODEC(text) EXPECT_EQ(std::string(text##_sj), to_sjis(text)) << text

TEST(SjisLiteral, MatchesTheCodec) {
  EXPECT_LIKE_CODEC("NEC AIかな漢字変換 カスタマイズユーティリティー");
  EXPECT_LIKE_CODEC("変更が保存されていません。このまま終了してよろしいですか?");
  EXPECT_LIKE_CODEC("またのご利用をお待ち申しております。");
  EXPECT_LIKE_CODEC("↓↑=選択  RET=実行  ESC=終了");
  EXPECT_LIKE_CODEC("Y=終了  N=継続");
  EXPECT_LIKE_CODEC("《 操作キーカスタマイズ   》");
  EXPECT_LIKE_CODEC("～－∥￢");       // the Windows-31J forms
  EXPECT_LIKE_CODEC("ｶﾅ ｱｲｳ");        // half-width katakana are single bytes
  EXPECT_LIKE_CODEC("①Ⅰ㈱");          // NEC special characters
  EXPECT_EQ(std::string("～"_sj), "\x81\x60");
  EXPECT_EQ(std::string("ｱ"_sj), "\xB1");
}

TEST(SjisLiteral, LengthIsTheShiftJisByteCount) {
  EXPECT_EQ((sjis_length<"あa">), 3u);
  EXPECT_EQ((sjis_length<"《 終了                   》">), 28u);
}

}  // namespace
