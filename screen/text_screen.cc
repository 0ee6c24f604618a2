/*
 * Turns a stream of Shift-JIS bytes into character codes and attributes in text VRAM. Text goes
 * through put_char, which keeps the output position, the current attribute and a pending lead byte
 * between calls; the clearing, filling, saving and restoring functions write cells by index
 * instead. Nothing here checks the row, so callers must keep it inside VRAM.
 */
#include "screen/text_screen.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "machine/vram.h"
#include "screen/test_seams.h"
#include "text/sjis.h"

namespace {

int16_t out_row;
int16_t out_col;
TextAttr cur_attr = ATTR_WHITE;
// 0 means that none is pending. locate leaves it alone, so a character may be split between two
// writes.
uint8_t pending_lead;

// Shift-JIS lead byte to JIS first byte minus 0x20 (for trail bytes below
// 0x9F); 0 where there is none, the user-defined leads 0xF0..0xFC included.
constexpr std::array<uint8_t, 256> make_row_table() {
  std::array<uint8_t, 256> t{};
  // One lead byte covers two JIS rows, hence the factor 2: 0x82 gives 3, and put_char adds 1 for
  // the second row of the pair.
  for (int l = 0x81; l <= 0x9F; ++l) t[l] = static_cast<uint8_t>(2 * (l - 0x81) + 1);
  for (int l = 0xE0; l <= 0xEF; ++l) t[l] = static_cast<uint8_t>(2 * (l - 0xE0) + 0x3F);
  return t;
}

// Shift-JIS trail byte to JIS second byte; 0 where there is none.
constexpr std::array<uint8_t, 256> make_cell_table() {
  std::array<uint8_t, 256> t{};
  for (int c = 0x40; c <= 0x7E; ++c) t[c] = static_cast<uint8_t>(c - 0x1F);
  // 0x7F is not a trail byte, so the offset shrinks by one here: 0x7E gives 0x5F and 0x80 gives
  // 0x60. From 0x9F the count starts again at 0x21 for the second row.
  for (int c = 0x80; c <= 0x9E; ++c) t[c] = static_cast<uint8_t>(c - 0x20);
  for (int c = 0x9F; c <= 0xFC; ++c) t[c] = static_cast<uint8_t>(c - 0x7E);
  return t;
}

constexpr auto sjis_row_table = make_row_table();
constexpr auto sjis_cell_table = make_cell_table();


int cell_index() { return out_row * SCREEN_COLUMNS + out_col; }

void wrap() {
  // A double-byte character begun in column 79 leaves the column at 81, so the test is not for
  // equality.
  if (out_col >= SCREEN_COLUMNS) {
    ++out_row;
    out_col = 0;
  }
}

void* heap_block(std::size_t size) { return std::malloc(size); }

constexpr int kLayoutCells = LAYOUT_ROWS * SCREEN_COLUMNS;  // 1920
constexpr int kHalf = kLayoutCells * 2;                      // 3840 bytes

}  // namespace

struct ScreenSave {
  // The text words come first, low byte before high byte, then the attributes, two bytes to a cell
  // in both halves.
  uint8_t bytes[2 * kHalf];
};

void* (*screen_save_alloc)(std::size_t size) = heap_block;

void locate(int16_t row, int16_t col) {
  out_row = row;
  out_col = col;
}

void move_by(int16_t rows, int16_t cols) {
  out_row = static_cast<int16_t>(out_row + rows);
  out_col = static_cast<int16_t>(out_col + cols);
}

int16_t get_col() { return out_col; }
int16_t get_row() { return out_row; }

void set_attr(TextAttr attr) { cur_attr = attr; }

void put_char(uint8_t b) {
  // Tested first, so whatever byte follows a lead byte is taken as its trail byte, even a control
  // code.
  if (pending_lead) {
    const int i = cell_index();
    out_col = static_cast<int16_t>(out_col + 2);
    // The cell goes in the high byte and the row in the low byte: 0x82 0xA0 gives 0x2203 here and
    // 0x2204 after the next line.
    uint16_t code = static_cast<uint16_t>(sjis_cell_table[b] * 256 + sjis_row_table[pending_lead]);
    if (b >= 0x9F) ++code;
    vram_set_text(i, code);
    // Bit 15 marks the right half of the character.
    vram_set_text(i + 1, static_cast<uint16_t>(code | 0x8000));
    vram_set_attr(i + 1, cur_attr);
    vram_set_attr(i, cur_attr);
    wrap();
    pending_lead = 0;
  } else if (is_lead_byte(b)) {
    pending_lead = b;
  } else if (b == '\r') {
    out_col = 0;
  } else if (b == '\n') {
    ++out_row;
    out_col = 0;
  } else {
    const int i = cell_index();
    ++out_col;
    vram_set_text(i, b);
    vram_set_attr(i, cur_attr);
    wrap();
  }
}

void put_string(const char* text) {
  for (const char* p = text; *p; ++p) put_char(static_cast<uint8_t>(*p));
}

void put_padded(const char* text, int16_t width) {
  put_string(text);
  // Bytes equal columns, since a double-byte character fills two cells. Text longer than width is
  // not cut.
  for (int n = static_cast<int>(std::strlen(text)); n < width; ++n) put_char(' ');
}

TextAttr fill_attr(TextAttr attr, int16_t count) {
  const int first = cell_index();
  const TextAttr former = vram_attr(first);
  for (int n = 0; n < count; ++n) vram_set_attr(first + n, attr);
  return former;
}

void clear_screen() {
  for (int i = 0; i < kLayoutCells; ++i) {
    vram_set_text(i, 0x20);
    vram_set_attr(i, ATTR_WHITE);
  }
  locate(0, 0);
}

void clear_to_eol() {
  const int row_start = out_row * SCREEN_COLUMNS;
  for (int c = out_col; c < SCREEN_COLUMNS; ++c) {
    vram_set_text(row_start + c, 0x20);
    vram_set_attr(row_start + c, ATTR_WHITE);
  }
}

// Needs a column of at least 1. The second step back is there because put_char moves on after the
// blank.
void erase_back() {
  move_by(0, -1);
  put_char(' ');
  move_by(0, -1);
}

// The caller owns the block until restore_screen frees it. Position and current attribute are not
// saved.
ScreenSave* save_screen() {
  auto* block = static_cast<ScreenSave*>(screen_save_alloc(sizeof(ScreenSave)));
  if (!block) return nullptr;
  for (int i = 0; i < kLayoutCells; ++i) {
    const uint16_t w = vram_text(i);
    block->bytes[2 * i] = static_cast<uint8_t>(w & 0xFF);
    block->bytes[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    block->bytes[kHalf + 2 * i] = vram_attr(i);
    block->bytes[kHalf + 2 * i + 1] = 0;  // the attribute area's unused byte
  }
  return block;
}

void restore_screen(ScreenSave* block) {
  if (!block) return;
  for (int i = 0; i < kLayoutCells; ++i) {
    vram_set_text(i, static_cast<uint16_t>(block->bytes[2 * i] | (block->bytes[2 * i + 1] << 8)));
    vram_set_attr(i, block->bytes[kHalf + 2 * i]);
  }
  std::free(block);
}

void show_message(const char* text) {
  set_attr(ATTR_WHITE);
  locate(MESSAGE_ROW, 0);
  put_string(text);
  // Clearing after the text wipes the rest of an older, longer message and leaves the position
  // just behind the new one.
  clear_to_eol();
}

void show_guide(const char* text) {
  set_attr(ATTR_GREEN);
  locate(GUIDE_ROW, 0);
  put_string(text);
  clear_to_eol();
}

void put_repeated(const char* character, int count) {
  for (int n = 0; n < count; ++n) put_string(character);
}

void reset_text_screen() {
  out_row = 0;
  out_col = 0;
  cur_attr = ATTR_WHITE;
  pending_lead = 0;
}
