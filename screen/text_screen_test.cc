/*
 * Writes through the text screen functions, then reads the VRAM words, attributes and output
 * position back. The fixture resets the program state before each test, because position,
 * attribute and pending lead byte outlive a call. Expected codes are worked values for a few
 * characters and come from iconv for the whole double-byte range; the remaining tests cover row
 * edges, clearing, saving and the message and guide rows.
 */
#include "screen/text_screen.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "testing/program_state.h"
#include "testing/screen_text.h"
#include "machine/vram.h"
#include "text/sjis.h"

namespace {

class TextScreen : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  static uint16_t text_at(int row, int col) { return vram_text(row * 80 + col); }
};

TEST_F(TextScreen, DoubleByteWorkedValues) {
  struct Case {
    uint8_t lead, trail;
    // The word expected in the left cell. For 0x8A 0xBF the row value is 0x13 and the cell 0x41,
    // and a trail byte from 0x9F up adds 1, which makes 0x4114.
    uint16_t left;
  } cases[] = {{0x82, 0xA0, 0x2204}, {0x86, 0xA2, 0x240C}, {0x8A, 0xBF, 0x4114}};
  for (const Case& c : cases) {
    locate(5, 10);
    set_attr(ATTR_YELLOW);
    put_char(c.lead);
    EXPECT_EQ(get_col(), 10) << "a lead byte alone neither writes nor moves";
    put_char(c.trail);
    EXPECT_EQ(text_at(5, 10), c.left);
    EXPECT_EQ(text_at(5, 11), c.left | 0x8000);
    EXPECT_EQ(screen_attr(5, 10), ATTR_YELLOW);
    EXPECT_EQ(screen_attr(5, 11), ATTR_YELLOW);
    EXPECT_EQ(get_col(), 12);
  }
}

TEST_F(TextScreen, RowAndColumnEdges) {
  // The left half takes the last cell of row 3, so the right half falls at index 320, which is row
  // 4, column 0.
  locate(3, 79);
  put_string("あ"_sj);
  EXPECT_EQ(text_at(3, 79), 0x2204);
  EXPECT_EQ(text_at(4, 0), 0xA204) << "the right half spills onto the next row";
  EXPECT_EQ(get_row(), 4);
  EXPECT_EQ(get_col(), 0);
  put_char('x');
  EXPECT_EQ(text_at(4, 0), 'x') << "the next character overwrites that right half";

  locate(6, 79);
  put_char('y');
  EXPECT_EQ(get_row(), 7);
  EXPECT_EQ(get_col(), 0);

  locate(8, 30);
  put_char('\r');
  EXPECT_EQ(get_row(), 8);
  EXPECT_EQ(get_col(), 0);
  locate(8, 30);
  put_char('\n');
  EXPECT_EQ(get_row(), 9);
  EXPECT_EQ(get_col(), 0);
}

TEST_F(TextScreen, LeadBytePendsAcrossWrites) {
  locate(0, 0);
  put_string("a\x82");
  EXPECT_EQ(get_col(), 1);
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one.
  put_string("\xA0" "b");
  EXPECT_EQ(text_at(0, 1), 0x2204);
  EXPECT_EQ(text_at(0, 3), 'b');
}

// A lead byte without a row value leaves the low byte 0, so 0xF0 0x40 stores just the cell 0x21 in
// the high byte. With trail byte 0x9F the added 1 still shows, giving 0x2101.
TEST_F(TextScreen, UserDefinedLeadHasNoRowValue) {
  locate(0, 0);
  put_char(0xF0);
  put_char(0x40);
  EXPECT_EQ(text_at(0, 0), 0x2100);
  put_char(0xFC);
  put_char(0x9F);
  EXPECT_EQ(text_at(0, 2), 0x2101);
}

TEST_F(TextScreen, HalfWidthKatakanaKeepsItsCode) {
  locate(0, 0);
  put_char(0xB1);
  EXPECT_EQ(text_at(0, 0), 0x00B1);
  EXPECT_EQ(get_col(), 1);
}

// Every double-byte character of JIS X 0208 lands in VRAM as its JIS code.
TEST_F(TextScreen, AgreesWithIconvOnAllOfJisX0208) {
  iconv_t cd = iconv_open("EUC-JP", "SHIFT_JIS");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int checked = 0;
  for (int lead = 0x81; lead <= 0xEF; ++lead) {
    // 0xA0 to 0xDF are not lead bytes; half-width katakana lie there.
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      unsigned char out[4];
      char* ip = in;
      char* op = reinterpret_cast<char*>(out);
      size_t il = 2, ol = sizeof out;
      // Puts the converter back in its initial state, so that a rejected pair cannot affect the
      // next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // Skips pairs that iconv rejects or that do not become exactly two EUC-JP bytes.
      if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || sizeof out - ol != 2) continue;
      if (out[0] < 0xA1 || out[0] > 0xFE) continue;
      // EUC-JP is the JIS code with 0x80 added to both bytes. A4 A2 thus becomes cell 0x22 and row
      // 0x24 - 0x20 = 4, or 0x2204 with the cell in the high byte.
      const uint16_t expected = static_cast<uint16_t>(((out[1] - 0x80) << 8) | (out[0] - 0x80 - 0x20));
      locate(0, 0);
      put_char(static_cast<uint8_t>(lead));
      put_char(static_cast<uint8_t>(trail));
      ASSERT_EQ(text_at(0, 0), expected) << std::hex << lead << " " << trail;
      ASSERT_EQ(text_at(0, 1), expected | 0x8000);
      ++checked;
    }
  }
  iconv_close(cd);
  // Without this the test would pass even if iconv had refused every pair.
  EXPECT_GT(checked, 6800);  // JIS X 0208 has 6879 characters
}

TEST_F(TextScreen, PaddingAndAttributes) {
  locate(2, 0);
  put_padded("abc", 5);
  EXPECT_EQ(get_col(), 5);
  locate(2, 10);
  put_padded("abcdefg", 5);
  EXPECT_EQ(get_col(), 17);
  EXPECT_EQ(screen_row(2, 0, 18), "abc       abcdefg ");

  // Green is set to show that clear_to_eol uses white whatever the current attribute is.
  set_attr(ATTR_GREEN);
  locate(4, 70);
  clear_to_eol();
  EXPECT_EQ(screen_attr(4, 79), ATTR_WHITE);
  EXPECT_EQ(get_col(), 70);

  // Four cells from column 78 are columns 78 and 79 of row 4 and columns 0 and 1 of row 5.
  locate(4, 78);
  EXPECT_EQ(fill_attr(ATTR_SELECTED, 4), ATTR_WHITE);
  EXPECT_EQ(screen_attr(5, 1), ATTR_SELECTED) << "fill_attr runs on into the next row";
  EXPECT_EQ(fill_attr(ATTR_RED, 0), ATTR_SELECTED) << "a count of 0 still returns the first cell's attribute";
  EXPECT_EQ(screen_attr(4, 78), ATTR_SELECTED);
}

TEST_F(TextScreen, EraseBackBlanksTheCellBefore) {
  locate(1, 5);
  put_string("xy");
  erase_back();
  EXPECT_EQ(get_col(), 6);
  EXPECT_EQ(screen_row(1, 5, 2), "x ");
}

TEST_F(TextScreen, ClearScreenSparesRow24) {
  set_attr(ATTR_RED);
  // Row 24 lies below the 24 layout rows, 0 to 23, that clear_screen blanks.
  locate(24, 0);
  put_string("keep");
  clear_screen();
  EXPECT_EQ(screen_row(24, 0, 4), "keep");
  EXPECT_EQ(screen_attr(23, 79), ATTR_WHITE);
  EXPECT_EQ(get_row(), 0);
  EXPECT_EQ(get_col(), 0);
}

TEST_F(TextScreen, SaveAndRestoreGiveBackRows0To23) {
  clear_screen();
  set_attr(ATTR_PURPLE);
  locate(0, 0);
  put_string("漢字"_sj);
  // The two characters fill the last two cells of the layout, so a save that stopped short would
  // lose them.
  locate(23, 78);
  put_string("z!");
  ScreenSave* block = save_screen();
  ASSERT_NE(block, nullptr);
  clear_screen();
  // Written after the save, so a restore that reached row 24 would overwrite it.
  locate(24, 0);
  put_string("row 24");
  // A position of its own, to show that restoring the cells does not move it.
  locate(3, 3);
  restore_screen(block);
  EXPECT_EQ(screen_row(0, 0, 4), "漢字");
  EXPECT_EQ(screen_attr(0, 3), ATTR_PURPLE);
  EXPECT_EQ(screen_row(23, 78, 2), "z!");
  EXPECT_EQ(screen_row(24, 0, 6), "row 24") << "row 24 is never saved or restored";
  EXPECT_EQ(get_row(), 3);
  restore_screen(nullptr);  // a failed save restores nothing
}

TEST_F(TextScreen, MessageAndGuideRows) {
  locate(21, 0);
  put_string("old text that is longer");
  show_message("new"_sj);
  EXPECT_EQ(screen_row(21, 0, 10), "new       ");
  EXPECT_EQ(get_col(), 3) << "callers append to the message row";
  put_string("+more");
  EXPECT_EQ(screen_row(21, 0, 10), "new+more  ");
  EXPECT_EQ(screen_attr(21, 4), ATTR_WHITE);

  show_guide("keys");
  EXPECT_EQ(screen_attr(23, 0), ATTR_GREEN);
  // The green covers just the four cells of the text; the cleared rest of the row is white.
  EXPECT_EQ(screen_attr(23, 10), ATTR_WHITE);
  // An empty text writes nothing, so the whole row is cleared from column 0.
  show_guide("");
  EXPECT_EQ(screen_row(23), std::string(80, ' '));
}

}  // namespace
