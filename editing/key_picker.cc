#include "editing/key_picker.h"

#include <cstring>

#include "custom/key_rules.h"
#include "custom/name_tables.h"
#include "screen/keyboard.h"
#include "screen/text_screen.h"
#include "editing/key_screen.h"
#include "text/line_chars.h"
#include "text/sjis.h"

namespace {

constexpr int16_t kGridKeys = 64;
constexpr int16_t kGridRows = 8;
constexpr int16_t kGridTop = 5;
constexpr int16_t kGridLeft = 16;
constexpr int16_t kGridStep = 6;
constexpr int16_t kKeyWidth = 5;
constexpr int16_t kModifierRow = 14;
constexpr int16_t kLabelWidth = 6;
constexpr int16_t kFrameLeft = 14;
constexpr int16_t kFrameTop = 3;
constexpr int16_t kFrameBottom = 15;

constexpr char kPickerKeys[] = "JKHLNSCG\t\033Q\rE";

struct ModifierLabel {
  KeyCode modifier;
  const char* label;
  int16_t col;
};

// In the order TAB walks them.
constexpr ModifierLabel kModifiers[] = {
    {0, "NORMAL", 16},
    {MOD_SHIFT, "SHIFT", 24},
    {MOD_CTRL, "CTRL", 32},
    {MOD_GRPH, "GRPH", 40},
};
constexpr int kModifierCount = sizeof kModifiers / sizeof kModifiers[0];

// The label of a modifier, or -1 for a modifier byte none of them has
// (only a driver file brings one).
int modifier_index(KeyCode modifier) {
  for (int i = 0; i < kModifierCount; ++i) {
    if (kModifiers[i].modifier == modifier) return i;
  }
  return -1;
}

void locate_base_key(int16_t k) {
  locate(static_cast<int16_t>(k % kGridRows + kGridTop), static_cast<int16_t>(k / kGridRows * kGridStep + kGridLeft));
}

TextAttr base_key_color(int16_t k) {
  const int b = k + 1;
  if (base_key_usage[b] != 0) return ATTR_GREEN;
  if (base_keys[b].always_counted) return ATTR_YELLOW;
  return ATTR_WHITE;
}

void paint_base_key(int16_t k, TextAttr attr) {
  locate_base_key(k);
  fill_attr(attr, kKeyWidth);
}

void paint_modifier(KeyCode modifier, TextAttr attr) {
  const int i = modifier_index(modifier);
  if (i < 0) return;
  locate(kModifierRow, kModifiers[i].col);
  fill_attr(attr, kLabelWidth);
}

void put_two_digits(int16_t n) {
  put_char(static_cast<uint8_t>('0' + n / 10 % 10));
  put_char(static_cast<uint8_t>('0' + n % 10));
}

void draw_window(int16_t n) {
  locate(2, 0);
  fill_attr(ATTR_BLUE, 15 * SCREEN_COLUMNS);
  set_attr(ATTR_LIGHT_BLUE);
  locate(kFrameTop, kFrameLeft);
  put_string(LINE_TOP_LEFT);
  put_repeated(LINE_HORIZONTAL, 24);
  put_string(LINE_TOP_RIGHT);
  for (int16_t row = kFrameTop + 1; row < kFrameBottom; ++row) {
    locate(row, kFrameLeft);
    put_string(LINE_VERTICAL);
    for (int i = 0; i < 48; ++i) put_char(' ');
    put_string(LINE_VERTICAL);
  }
  locate(kFrameBottom, kFrameLeft);
  put_string(LINE_BOTTOM_LEFT);
  put_repeated(LINE_HORIZONTAL, 24);
  put_string(LINE_BOTTOM_RIGHT);
  locate(kFrameTop, 16);
  put_string("【機能"_sj);
  put_two_digits(n);
  put_string("："_sj);
  put_string(function_names[n]);
  put_string("】"_sj);
  for (int16_t k = 0; k < kGridKeys; ++k) {
    locate_base_key(k);
    set_attr(base_key_color(k));
    put_string(base_keys[k + 1].name);
  }
  set_attr(ATTR_WHITE);
  for (const ModifierLabel& m : kModifiers) {
    locate(kModifierRow, m.col);
    put_string(m.label);
  }
}

// TAB: the next label's modifier; one that no label shows stays.
KeyCode next_modifier(KeyCode modifier) {
  const int i = modifier_index(modifier);
  if (i < 0) return modifier;
  return kModifiers[(i + 1) % kModifierCount].modifier;
}

// The picker's words for a rule the code breaks; nullptr when it may go to
// function n.
const char* refusal(int16_t n, KeyCode code) {
  switch (key_refusal(working_keys, n, code)) {
    case KeyRefusal::none: return nullptr;
    case KeyRefusal::function_key_for_00_06:
      return "このキーは機能00～機能06に割り当てることができません(F1～F10)。"_sj;
    case KeyRefusal::no_ctrl: return "このキーはCTRLと組み合わせることができません(ESC, XFER)。"_sj;
    case KeyRefusal::no_grph: return "このキーはGRPHと組み合わせることができません(F1～VF5)。"_sj;
    case KeyRefusal::no_ctrl_or_grph: return "このキーはCTRLやGRPHと組み合わせることができません(HOME)。"_sj;
    case KeyRefusal::ctrl_only: return "このキーはCTRLとの組み合わせでなければ使えません(@.._)。"_sj;
    case KeyRefusal::too_many_base_keys: return "ベースキーはこれ以上設定できません(32個まで)。"_sj;
  }
  return nullptr;
}

}  // namespace

int16_t next_base_key_cell(uint8_t key, int16_t k) {
  int j;
  switch (key) {
    case 'J':
      return static_cast<int16_t>(k >= kGridKeys - 1 ? 0 : k + 1);
    case 'K':
      return static_cast<int16_t>(k <= 0 ? kGridKeys - 1 : k - 1);
    case 'L':
      j = k + kGridRows;
      if (j >= kGridKeys) {
        j = k - (kGridKeys - 1);
        if (j < 0) j += kGridRows;
      }
      return static_cast<int16_t>(j);
    case 'H':
      j = k - kGridRows;
      if (j < 0) {
        j = k + (kGridKeys - 1);
        if (j >= kGridKeys) j -= kGridRows;
      }
      return static_cast<int16_t>(j);
    default:
      return k;
  }
}

KeyCode pick_key(int16_t n) {
  ScreenSave* saved = save_screen();
  count_base_keys();
  draw_window(n);
  show_message("操作キーを選択してください。"_sj);
  show_guide("←↓↑→=選択  N,S,C,G=シフト選択  TAB=シフト巡回  ESC=取消  RET=決定"_sj);
  const KeyCode start = working_keys[n];
  // A modifier without a base key (a data or driver file can bring one)
  // starts on the first key, like no key at all.
  const uint8_t base = start & 0xFF;
  int16_t k = base == 0 ? 0 : static_cast<int16_t>(base - 1);
  KeyCode modifier = start & 0xFF00;
  for (;;) {
    paint_base_key(k, ATTR_SELECTED);
    paint_modifier(modifier, ATTR_SELECTED);
    const uint8_t key = get_key(kPickerKeys);
    paint_base_key(k, base_key_color(k));
    paint_modifier(modifier, ATTR_WHITE);
    show_message("操作キーを選択してください。"_sj);
    switch (key) {
      case 'N': modifier = 0; break;
      case 'S': modifier = MOD_SHIFT; break;
      case 'C': modifier = MOD_CTRL; break;
      case 'G': modifier = MOD_GRPH; break;
      case '\t': modifier = next_modifier(modifier); break;
      case '\r':
      case 'E': {  // E confirms as in the move mode of the key screen
        const KeyCode code = static_cast<KeyCode>(modifier | (k + 1));
        if (const char* message = refusal(n, code)) {
          show_message(message);
          break;
        }
        working_keys[n] = code;
        count_base_keys();
        restore_screen(saved);
        return code;
      }
      case '\033':
      case 'Q':  // Q cancels as in the move mode
        restore_screen(saved);
        return 0;
      default:
        k = next_base_key_cell(key, k);
        break;
    }
  }
}
