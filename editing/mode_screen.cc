/*
 * Runs the environment settings screen on a working copy. edit_modes binds the item tables to
 * mode_rows, draws over a saved screen and loops on keys. H and L move only a row's selection; the
 * working bytes are rebuilt from the selections when a leaving key arrives, and custom_data.modes
 * is written only if one differs. Selections stay in mode_rows after the screen closes.
 */
#include "editing/mode_screen.h"

#include <cstring>

#include "screen/keyboard.h"
#include "screen/text_screen.h"
#include "editing/editing_screens.h"
#include "editing/screen_common.h"
#include "text/sjis.h"

// The links form a ring: K on item 0 goes to item 7, J on item 7 to item 0.
ModeRow mode_rows[MODE_COUNT] = {
    {0, 7, 1, nullptr, nullptr, 0, 0},  {2, 0, 2, nullptr, nullptr, 0, 0},
    {4, 1, 3, nullptr, nullptr, 0, 0},  {6, 2, 4, nullptr, nullptr, 0, 0},
    {8, 3, 5, nullptr, nullptr, 0, 0},  {10, 4, 6, nullptr, nullptr, 0, 0},
    {12, 5, 7, nullptr, nullptr, 0, 0}, {14, 6, 0, nullptr, nullptr, 0, 0},
};

namespace {

constexpr int16_t kLabelColumn = 8;
constexpr int16_t kLabelWidth = 12;
constexpr int16_t kOptionColumn = 24;
// Must match the two blanks draw_items puts between names, or highlights land beside their option.
constexpr int16_t kOptionGap = 2;

int16_t screen_row(const ModeRow& r) { return static_cast<int16_t>(r.row + 3); }

// Bytes serve as columns, since a double-byte Shift_JIS character takes two of each.
int16_t option_width(const ModeRow& r, int j) { return static_cast<int16_t>(std::strlen(r.options[j].name)); }

// Sums the options before j: after two names of 8 bytes, option 2 starts at 24 + 10 + 10 = 44.
void locate_option(const ModeRow& r, int j) {
  int col = kOptionColumn;
  for (int k = 0; k < j; ++k) col += option_width(r, k) + kOptionGap;
  locate(screen_row(r), static_cast<int16_t>(col));
}

void paint_label(const ModeRow& r, TextAttr attr) {
  locate(screen_row(r), kLabelColumn);
  fill_attr(attr, kLabelWidth);
}

void paint_selected(const ModeRow& r, TextAttr attr) {
  locate_option(r, r.selected);
  fill_attr(attr, option_width(r, r.selected));
}

void draw_items(const uint8_t* work) {
  for (int i = 0; i < MODE_COUNT; ++i) {
    ModeRow& r = mode_rows[i];
    set_attr(ATTR_WHITE);
    locate(screen_row(r), kLabelColumn);
    put_padded(r.label, kLabelWidth);
    locate(screen_row(r), kOptionColumn);
    for (int j = 0; j < r.count; ++j) {
      set_attr(ATTR_WHITE);
      if (j > 0) put_string("  ");
      // When no option has the byte, selected keeps its earlier index and nothing is drawn as set.
      if (r.options[j].value == work[i]) {
        r.selected = static_cast<int16_t>(j);
        set_attr(ATTR_SET);
      }
      put_string(r.options[j].name);
    }
  }
}

void load_defaults(uint8_t* work) {
  split_mode_flags(default_modes[0], work);
  // Byte 0 covers items 0 to 2, so item 3 reads default_modes[1] and item 7 default_modes[5].
  for (int i = 3; i < MODE_COUNT; ++i) work[i] = default_modes[i - 2];
}

}  // namespace

void edit_modes() {
  uint8_t work[MODE_COUNT];
  for (int i = 0; i < MODE_COUNT; ++i) {
    mode_rows[i].label = mode_items[i].name;
    mode_rows[i].options = mode_items[i].options;
    mode_rows[i].count = mode_items[i].count;
    work[i] = custom_data.modes[i];
  }
  ScreenSave* saved = save_screen();
  draw_editing_frame("【初期環境設定】"_sj, 31);
  draw_items(work);
  int cursor = 0;

  for (;;) {
    ModeRow& r = mode_rows[cursor];
    show_guide("↓↑=選択  ←→=設定  D=標準  ESC=中止  E=終了"_sj);
    paint_label(r, ATTR_SELECTED);
    paint_selected(r, ATTR_SELECTED);
    const uint8_t key = get_key("JKHLD\033Q\rE");
    paint_label(r, ATTR_WHITE);
    paint_selected(r, ATTR_SET);
    show_message("");

    switch (key) {
      case 'J':
        cursor = r.down;
        continue;
      case 'K':
        cursor = r.up;
        continue;
      case 'H':
        // Unmark before selected changes, because paint_selected finds the option through it.
        paint_selected(r, ATTR_WHITE);
        r.selected = static_cast<int16_t>(r.selected == 0 ? r.count - 1 : r.selected - 1);
        continue;
      case 'L':
        paint_selected(r, ATTR_WHITE);
        r.selected = static_cast<int16_t>(r.selected + 1 == r.count ? 0 : r.selected + 1);
        continue;
      case 'D':
        if (ask_yes_no("環境全体を標準設定に変更します。よろしいですか?"_sj, "Y=変更  N=取消"_sj, "Y\rN\033")) {
          // Changes only the working copy and the selections; a leaving key still has to commit
          // them.
          load_defaults(work);
          draw_items(work);
          cursor = 0;
        }
        continue;
      default:  // RET, E, ESC, Q
        break;
    }

    // H and L moved only the selections; the working bytes follow them now.
    bool changed = false;
    for (int j = 0; j < MODE_COUNT; ++j) {
      work[j] = mode_rows[j].options[mode_rows[j].selected].value;
      if (work[j] != custom_data.modes[j]) changed = true;
    }
    if (key == '\033' || key == 'Q') {
      // After a no, the selections stand and the next leaving key compares them afresh.
      if (changed && !confirm_discard()) continue;
    } else if (changed) {
      std::memcpy(custom_data.modes, work, sizeof work);
      unsaved_changes = 1;
    }
    restore_screen(saved);
    return;
  }
}
