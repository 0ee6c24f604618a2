#include "editing/key_screen.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "custom/key_rules.h"
#include "screen/keyboard.h"
#include "screen/text_screen.h"
#include "editing/editing_screens.h"
#include "editing/key_picker.h"
#include "editing/screen_common.h"
#include "text/line_chars.h"
#include "text/sjis.h"

KeyCode working_keys[FUNCTION_COUNT];
uint8_t base_key_usage[BASE_KEY_COUNT];

namespace {

constexpr int16_t kRows = 15;
constexpr int16_t kFirstRow = 2;
constexpr int16_t kCellWidth = 27;
constexpr int16_t kNameWidth = 18;
constexpr int16_t kKeyWidth = 6;
constexpr int16_t kStatusRow = 18;
constexpr int16_t kCountRow = 19;
constexpr uint8_t kFirstLetterKey = 33;  // "@": from here on CTRL only
constexpr uint8_t kF1 = 14;
constexpr uint8_t kF10 = 23;

constexpr char kKeyLoopKeys[] = "JKHL\rNMD\033QE";
constexpr char kMoveKeys[] = "JKHL\033Q\rE";

int16_t cell_row(int16_t n) { return static_cast<int16_t>(n % kRows + kFirstRow); }
int16_t cell_col(int16_t n) { return static_cast<int16_t>(n / kRows * kCellWidth); }

void locate_name(int16_t n) { locate(cell_row(n), cell_col(n)); }
void locate_key(int16_t n) { locate(cell_row(n), static_cast<int16_t>(cell_col(n) + kNameWidth)); }

// The key field of function n from the working copy, in attr.
void draw_key(int16_t n, TextAttr attr) {
  locate_key(n);
  set_attr(attr);
  put_key_field(working_keys[n]);
}

// Name and key field of function n set to attr, text unchanged.
void paint_cell(int16_t n, TextAttr attr) {
  locate_name(n);
  fill_attr(attr, kNameWidth);
  locate_key(n);
  fill_attr(attr, kKeyWidth);
}

void draw_all_keys() {
  for (int16_t n = 0; n < FUNCTION_COUNT; ++n) draw_key(n, ATTR_WHITE);
}

bool on_f1_to_f10(KeyCode key) {
  const uint8_t b = key & 0xFF;
  return b >= kF1 && b <= kF10;
}

bool uses_letter_keys() {
  for (KeyCode key : working_keys) {
    if ((key & 0xFF) >= kFirstLetterKey) return true;
  }
  return false;
}

void draw_status() {
  set_attr(ATTR_WHITE);
  locate(kStatusRow, 16);
  put_string(uses_letter_keys() ? "あり"_sj : "なし"_sj);
  char count[8];
  std::snprintf(count, sizeof count, "%2d", count_base_keys());
  locate(kCountRow, 17);
  put_string(count);
}

void draw_screen() {
  draw_editing_frame("【操作キーカスタマイズ】"_sj, 16);
  put_string(" @=SHIFT ^=CTRL &=GRPH");
  set_attr(ATTR_WHITE);
  for (int16_t n = 0; n < FUNCTION_COUNT; ++n) {
    locate_name(n);
    put_string(function_names[n]);
  }
  set_attr(ATTR_LIGHT_BLUE);
  for (int16_t n = kRows; n < FUNCTION_COUNT; ++n) {
    locate(cell_row(n), static_cast<int16_t>(cell_col(n) - 2));
    put_string(LINE_GRID);
  }
  set_attr(ATTR_WHITE);
  locate(kStatusRow, 0);
  put_string("CTRL+英字キー =        ［CTRL+英字キーを設定するとHAYATEが無効になります］"_sj);
  locate(kCountRow, 0);
  put_string("ベースキー数  =        ［設定可能なベースキーはXFER/矢印を含めて最大32個です］"_sj);
  draw_all_keys();
}

// RET: the picker's key goes to n and away from every other function that
// had exactly the same code.
void assign_picked(int16_t n) {
  const KeyCode picked = pick_key(n);
  if (picked == 0) return;
  for (int16_t i = 0; i < FUNCTION_COUNT; ++i) {
    if (working_keys[i] == picked) {
      working_keys[i] = 0;
      draw_key(i, ATTR_WHITE);
    }
  }
  working_keys[n] = picked;
  draw_key(n, ATTR_WHITE);
}

// M: the key of n travels with a target cursor; returns the function that
// holds it afterwards (n when cancelled).
int16_t move_key(int16_t n) {
  show_message("移動先を指定してください。"_sj);
  show_guide("←↓↑→=移動  ESC=取消  RET=決定"_sj);
  const KeyCode moving = working_keys[n];
  working_keys[n] = 0;
  int16_t t = n;
  bool accepted = false;
  for (;;) {
    locate_name(t);
    fill_attr(ATTR_RUNNING, kNameWidth);
    locate_key(t);
    set_attr(ATTR_RUNNING);
    put_key_field(moving);
    const uint8_t key = get_key(kMoveKeys);
    show_message("移動先を指定してください。"_sj);
    const TextAttr attr = t == n ? ATTR_SELECTED : ATTR_WHITE;
    locate_name(t);
    fill_attr(attr, kNameWidth);
    draw_key(t, attr);
    if (key == '\033' || key == 'Q') break;
    if (key == '\r' || key == 'E') {
      if (t <= 6 && on_f1_to_f10(moving)) {
        show_message("このキーは機能00～機能06に割り当てることができません(F1～F10)。"_sj);
        continue;
      }
      accepted = true;
      break;
    }
    t = next_key_cell(key, t);
  }
  int16_t holder = n;
  if (accepted) {
    paint_cell(n, ATTR_WHITE);
    holder = t;
  }
  working_keys[holder] = moving;
  draw_key(holder, ATTR_WHITE);
  show_message("");
  return holder;
}

bool ask_defaults() {
  return ask_yes_no("操作キー全体を標準設定に変更します。よろしいですか?"_sj, "Y=変更  N=取消"_sj, "Y\rN\033");
}

bool copy_changed() {
  return std::memcmp(working_keys, custom_data.keys, sizeof working_keys) != 0;
}

}  // namespace

int16_t count_base_keys() { return count_base_key_usage(working_keys, base_key_usage); }

int16_t next_key_cell(uint8_t key, int16_t n) {
  int m;
  switch (key) {
    case 'J':
      return static_cast<int16_t>(n >= FUNCTION_COUNT - 1 ? 0 : n + 1);
    case 'K':
      return static_cast<int16_t>(n <= 0 ? FUNCTION_COUNT - 1 : n - 1);
    case 'L':
      m = n + kRows;
      if (m >= FUNCTION_COUNT) {
        m = n - (FUNCTION_COUNT - 1);
        if (m < 0) m += kRows;
      }
      return static_cast<int16_t>(m);
    case 'H':
      m = n - kRows;
      if (m < 0) {
        m = n + (FUNCTION_COUNT - 1);
        if (m >= FUNCTION_COUNT) m -= kRows;
      }
      return static_cast<int16_t>(m);
    default:
      return n;
  }
}

void put_key_field(KeyCode key) {
  const std::string text = key_field_text(key);
  put_string(text.c_str());
  for (size_t width = text.size(); width < static_cast<size_t>(kKeyWidth); ++width) put_char(' ');
}

void edit_keys() {
  std::memcpy(working_keys, custom_data.keys, sizeof working_keys);
  ScreenSave* saved = save_screen();
  draw_screen();
  int16_t n = 0;
  for (;;) {
    draw_status();
    show_guide("←↓↑→=選択  RET=変更  N=無設定  M=移動  D=標準  ESC=中止  E=終了"_sj);
    paint_cell(n, ATTR_SELECTED);
    const uint8_t key = get_key(kKeyLoopKeys);
    paint_cell(n, ATTR_WHITE);
    show_message("");
    switch (key) {
      case '\r':
        assign_picked(n);
        break;
      case 'N':
        working_keys[n] = 0;
        draw_key(n, ATTR_WHITE);
        break;
      case 'M':
        n = move_key(n);
        break;
      case 'D':
        if (ask_defaults()) {
          std::memcpy(working_keys, default_keys, sizeof working_keys);
          draw_all_keys();
          n = 0;
        }
        break;
      case 'E':
        if (copy_changed()) {
          std::memcpy(custom_data.keys, working_keys, sizeof working_keys);
          unsaved_changes = 1;
        }
        restore_screen(saved);
        return;
      case '\033':
      case 'Q':
        if (copy_changed() && !confirm_discard()) break;
        restore_screen(saved);
        return;
      default:
        n = next_key_cell(key, n);
        break;
    }
  }
}
