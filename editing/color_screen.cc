#include "editing/color_screen.h"

#include <cstring>

#include "custom/name_tables.h"
#include "screen/keyboard.h"
#include "screen/text_screen.h"
#include "editing/editing_screens.h"
#include "editing/screen_common.h"
#include "text/sjis.h"

namespace {

// The front end's mode display as CustomData.modes makes it: 9 bytes.
char mode_indicator[10];

}  // namespace

ColorRow color_rows[COLOR_COUNT] = {
    {0, 7, 1, nullptr, 0, 0, 0, 13, 40, "せんたくするときには"_sj},
    {1, 0, 2, nullptr, 0, 0, 0, 13, 20, "日本語入力システムを"_sj},
    {2, 1, 3, nullptr, 0, 0, 0, 15, 26, "操作性が重要な条件になるといえます。"_sj},
    {3, 2, 4, nullptr, 0, 0, 0, 15, 20, "柔軟な"_sj},
    {4, 3, 5, nullptr, 0, 0, 0, 17, 20, "そのためにかすたまいずきのうはひっすであり、"_sj},
    {5, 4, 6, nullptr, 0, 0, 0, 19, 20, mode_indicator},
    {6, 5, 7, nullptr, 0, 0, 0, 19, 29, "@"},
    {7, 6, 0, nullptr, 0, 0, 0, 19, 30, nullptr},
};

namespace {

constexpr int16_t kLabelColumn = 8;
constexpr int16_t kLabelWidth = 12;
constexpr int16_t kColorColumn = 24;
constexpr int16_t kColorStep = 4;  // a name of two columns and two blanks
constexpr int16_t kColorWidth = 2;
constexpr int16_t kReverseColumn = 54;
constexpr int16_t kUnderlineColumn = 60;
constexpr int16_t kSwitchWidth = 4;
constexpr int16_t kGuideWidth = 34;  // five labels of six and four blanks
constexpr int kAiModeItem = 6;
constexpr int kGuideItem = 7;
constexpr int kGuideMode = 6;      // mode item "ガイド表示"
constexpr uint8_t kGuideOff = 0x02;  // its option "しない"
constexpr KeyCode kKeyF1 = 14;     // F1..F5 alone are the KeyCodes 14..18

bool guide_shown;

int16_t screen_row(const ColorRow& r) { return static_cast<int16_t>(r.row + 3); }

TextAttr switch_attr(int16_t bit, TextAttr on) { return bit ? on : ATTR_WHITE; }

void paint_row(const ColorRow& r, TextAttr label, TextAttr colour, TextAttr switch_on) {
  locate(screen_row(r), kLabelColumn);
  fill_attr(label, kLabelWidth);
  locate(screen_row(r), static_cast<int16_t>(kColorColumn + kColorStep * r.selected));
  fill_attr(colour, kColorWidth);
  locate(screen_row(r), kReverseColumn);
  fill_attr(switch_attr(r.reverse, switch_on), kSwitchWidth);
  locate(screen_row(r), kUnderlineColumn);
  fill_attr(switch_attr(r.underline, switch_on), kSwitchWidth);
}

// The label of the lowest-numbered function on `key`, or six blanks.
const char* guide_label(KeyCode key) {
  for (int f = 0; f < FUNCTION_COUNT; ++f) {
    if (custom_data.keys[f] == key) return key_labels.data() + f * KEY_LABEL_SIZE;
  }
  return "      ";
}

void draw_guide_line(const TextAttr* work) {
  if (guide_shown) {
    for (int n = 0; n < 5; ++n) {
      if (n > 0) {
        set_attr(work[kAiModeItem]);
        put_char(' ');
      }
      set_attr(work[kGuideItem]);
      const char* label = guide_label(static_cast<KeyCode>(kKeyF1 + n));
      for (int b = 0; b < KEY_LABEL_SIZE; ++b) put_char(static_cast<uint8_t>(label[b]));
    }
  } else {
    fill_attr(work[kAiModeItem], kGuideWidth);
    move_by(0, kGuideWidth);
  }
  set_attr(ATTR_WHITE);
  put_string(" ...");
}

void draw_items(const TextAttr* work) {
  for (int i = 0; i < COLOR_COUNT; ++i) {
    ColorRow& r = color_rows[i];
    const TextAttr value = work[i];
    r.reverse = value & ATTR_BIT_REVERSE;
    r.underline = value & ATTR_BIT_UNDERLINE;
    const TextAttr colour = value & ~(ATTR_BIT_REVERSE | ATTR_BIT_UNDERLINE) & 0xFF;
    set_attr(ATTR_WHITE);
    locate(screen_row(r), kLabelColumn);
    put_padded(r.label, kLabelWidth);
    locate(screen_row(r), kColorColumn);
    for (int j = 0; j < COLOR_NAME_COUNT; ++j) {
      set_attr(ATTR_WHITE);
      if (j > 0) put_string("  ");
      if (color_names[j].value == colour) {
        r.selected = static_cast<int16_t>(j);
        set_attr(ATTR_SET);
      }
      put_string(color_names[j].name);
    }
    locate(screen_row(r), kReverseColumn);
    set_attr(switch_attr(r.reverse, ATTR_SET));
    put_string(ATTR_WORD_REVERSE);
    locate(screen_row(r), kUnderlineColumn);
    set_attr(switch_attr(r.underline, ATTR_SET));
    put_string(ATTR_WORD_UNDERLINE);

    locate(r.preview_row, r.preview_col);
    if (r.preview_text) {
      set_attr(value);
      put_string(r.preview_text);
    } else {
      draw_guide_line(work);
    }
  }
}

// The value the row shows: its colour with its two switches.
TextAttr shown_value(const ColorRow& r) {
  return static_cast<TextAttr>(color_names[r.selected].value | r.reverse | r.underline);
}

void build_mode_indicator(const uint8_t* modes) {
  char* p = mode_indicator;
  auto append = [&p](const char* s) {
    const size_t n = std::strlen(s);
    std::memcpy(p, s, n);
    p += n;
  };
  append(modes[3] != 0 ? " R" : "  ");                                       // ローマ字入力
  append(modes[0] != 0 ? "半"_sj : "全"_sj);                                  // 入力文字幅
  append(modes[1] == 0 ? "英数"_sj : modes[1] == 2 ? "カナ"_sj : "かな"_sj);  // 入力文字種
  append(" ");
  *p = '\0';
}

}  // namespace

void edit_colors() {
  TextAttr work[COLOR_COUNT];
  for (int i = 0; i < COLOR_COUNT; ++i) {
    color_rows[i].label = color_items[i];
    work[i] = custom_data.colors[i];
  }
  build_mode_indicator(custom_data.modes);
  guide_shown = custom_data.modes[kGuideMode] != kGuideOff;

  ScreenSave* saved = save_screen();
  draw_editing_frame("【表示色カスタマイズ】"_sj, 28);
  set_attr(ATTR_WHITE);
  locate(13, 8);
  put_string("逐次変換中:"_sj);
  locate(15, 8);
  put_string("変換操作後:"_sj);
  locate(17, 8);
  put_string("文節修正中:"_sj);
  locate(19, 8);
  put_string("ガイド表示:"_sj);
  draw_items(work);
  int cursor = 0;

  for (;;) {
    ColorRow& r = color_rows[cursor];
    show_guide("↓↑=選択  ←→=色変更  R=反転  U=下線  D=標準  ESC=中止  E=終了"_sj);
    paint_row(r, ATTR_SELECTED, ATTR_SELECTED, ATTR_SELECTED);
    const uint8_t key = get_key("JKHLRUD\033QE\r");
    paint_row(r, ATTR_WHITE, ATTR_SET, ATTR_SET);
    show_message("");

    switch (key) {
      case 'J':
        cursor = r.down;
        continue;
      case 'K':
        cursor = r.up;
        continue;
      case 'H':
      case 'L':
      case 'R':
      case 'U':
        if (key == 'H') r.selected = static_cast<int16_t>(r.selected == 0 ? COLOR_NAME_COUNT - 1 : r.selected - 1);
        if (key == 'L') r.selected = static_cast<int16_t>(r.selected == COLOR_NAME_COUNT - 1 ? 0 : r.selected + 1);
        if (key == 'R') r.reverse = static_cast<int16_t>(r.reverse ^ ATTR_BIT_REVERSE);
        if (key == 'U') r.underline = static_cast<int16_t>(r.underline ^ ATTR_BIT_UNDERLINE);
        work[cursor] = shown_value(r);
        draw_items(work);
        continue;
      case 'D':
        if (ask_yes_no("表示色全体を標準設定に変更します。よろしいですか?"_sj, "Y=変更  N=取消"_sj, "YN")) {
          std::memcpy(work, default_colors, sizeof work);
          draw_items(work);
          cursor = 0;
        }
        continue;
      default:  // RET, E, ESC, Q
        break;
    }

    // A value the row cannot show (a blink bit, black) becomes what it shows.
    work[cursor] = shown_value(r);
    const bool changed = std::memcmp(work, custom_data.colors, sizeof work) != 0;
    if (key == '\033' || key == 'Q') {
      if (changed && !confirm_discard()) continue;
    } else if (changed) {
      std::memcpy(custom_data.colors, work, sizeof work);
      unsaved_changes = 1;
    }
    restore_screen(saved);
    return;
  }
}
