#include "custom/name_tables.h"

#include <cstring>

#include "text/sjis.h"

namespace {

constexpr ModeOption kWidth[] = {{"全角"_sj, 0x00}, {"半角"_sj, 0x10}};
constexpr ModeOption kKind[] = {{"ひらがな"_sj, 0x06}, {"カタカナ"_sj, 0x02}, {"英数"_sj, 0x00}};
constexpr ModeOption kPosition[] = {{"カーソル位置"_sj, 0x00}, {"システムライン"_sj, 0x01}};
constexpr ModeOption kOnOff[] = {{"する"_sj, 0x01}, {"しない"_sj, 0x00}};
constexpr ModeOption kHomonyms[] = {
    {"直接"_sj, 0xFF}, {"一覧"_sj, 0x00}, {"１"_sj, 0x01}, {"２"_sj, 0x02},
    {"３"_sj, 0x03},   {"４"_sj, 0x04},   {"５"_sj, 0x05}, {"６"_sj, 0x06},
    {"７"_sj, 0x07},   {"８"_sj, 0x08},   {"９"_sj, 0x09},
};
// The driver stores 0 for "shown" here, the opposite sense of kOnOff.
constexpr ModeOption kGuide[] = {{"する"_sj, 0x00}, {"しない"_sj, 0x02}};
// The character codes of the letters L and X that the options name.
constexpr ModeOption kSmallKana[] = {{"ＬＡ"_sj, 0x4C}, {"ＸＡ"_sj, 0x58}};

template <typename T, int N>
constexpr int16_t count_of(const T (&)[N]) {
  return N;
}

constexpr const char* kLabelTexts[FUNCTION_COUNT] = {
    "(無効)"_sj, "(無効)"_sj, "(無効)"_sj, "(無効)"_sj, "(無効)"_sj, "(無効)"_sj,
    "(無効)"_sj, "字削除"_sj, " 挿入 "_sj, "次候補"_sj, " 変換 "_sj, "読み確"_sj,
    " 先頭 "_sj, "行削除"_sj, " 情報 "_sj, "無変換"_sj, " ひら "_sj, " 英数 "_sj,
    " カタ "_sj, "全／半"_sj, "コード"_sj, "２半角"_sj, "辞切替"_sj, " 登録 "_sj,
    " 削除 "_sj, " 拡張 "_sj, "ひら変"_sj, "英数変"_sj, "カタ変"_sj, " 半変 "_sj,
    "環境-2"_sj, "(^_^;)"_sj, "前候補"_sj, " 部首 "_sj, "ローマ"_sj, "直／間"_sj,
    " 延長 "_sj, " 縮小 "_sj, "部首変"_sj, "部首変"_sj, "左移動"_sj, "ガイド"_sj,
    " 後退 "_sj, "      ",    "部分確"_sj,
};

consteval std::array<char, FUNCTION_COUNT * KEY_LABEL_SIZE> join_labels() {
  std::array<char, FUNCTION_COUNT * KEY_LABEL_SIZE> block{};
  for (int f = 0; f < FUNCTION_COUNT; ++f) {
    const char* label = kLabelTexts[f];
    int n = 0;
    while (label[n]) ++n;
    if (n != KEY_LABEL_SIZE) throw "a label is not six bytes";
    for (int i = 0; i < KEY_LABEL_SIZE; ++i) block[f * KEY_LABEL_SIZE + i] = label[i];
  }
  return block;
}

}  // namespace

constexpr ModeItem mode_items[MODE_COUNT] = {
    {"入力文字幅"_sj, kWidth, count_of(kWidth)},
    {"入力文字種"_sj, kKind, count_of(kKind)},
    {"入力位置"_sj, kPosition, count_of(kPosition)},
    {"ローマ字入力"_sj, kOnOff, count_of(kOnOff)},
    {"句読点変換"_sj, kOnOff, count_of(kOnOff)},
    {"同音語表示"_sj, kHomonyms, count_of(kHomonyms)},
    {"ガイド表示"_sj, kGuide, count_of(kGuide)},
    {"かな小文字"_sj, kSmallKana, count_of(kSmallKana)},
};

namespace {
consteval std::array<const char*, MODE_COUNT> collect_mode_item_names() {
  std::array<const char*, MODE_COUNT> names{};
  for (int i = 0; i < MODE_COUNT; ++i) names[i] = mode_items[i].name;
  return names;
}
constexpr auto kModeItemNames = collect_mode_item_names();
}  // namespace

const char* const* const mode_item_names = kModeItemNames.data();

const char* const function_names[FUNCTION_COUNT] = {
    "変換戻し／クリア"_sj, "一括確定"_sj,         "カーソル左移動"_sj,   "カーソル右移動"_sj,
    "直前文字削除"_sj,     "文節左移動"_sj,       "文節右移動"_sj,       "現在位置文字削除"_sj,
    "（挿入モード）"_sj,   "次候補群"_sj,         "変換"_sj,             "読み部分確定"_sj,
    "カーソル先頭"_sj,     "行末まで削除"_sj,     "情報表示"_sj,         "読み一括確定"_sj,
    "ひらがなモード"_sj,   "英数モード"_sj,       "カタカナモード"_sj,   "全角／半角切替"_sj,
    "コード入力選択"_sj,   "２バイト半角切替"_sj, "辞書切替"_sj,         "単語登録"_sj,
    "単語削除"_sj,         "拡張機能呼び出し"_sj, "ひらがな変換"_sj,     "英数変換"_sj,
    "カタカナ変換"_sj,     "半角変換"_sj,         "（補助機能）"_sj,     "（機能内容不明）"_sj,
    "前候補群"_sj,         "部首選択"_sj,         "ローマ字入力切替"_sj, "直接／間接切替"_sj,
    "文節延長"_sj,         "文節縮小"_sj,         "部首変換１"_sj,       "部首変換２"_sj,
    "カーソル左移動２"_sj, "ガイド表示切替"_sj,   "直前文字削除２"_sj,   "表示選択"_sj,
    "部分確定"_sj,
};

// Letter keys: CTRL only, no SHIFT or CTRL code, never always counted.
#define LETTER(name, scan) {name, scan, 0xFF, 0xFF, 0, COMBO_CTRL_ONLY}

constexpr BaseKey base_keys[BASE_KEY_COUNT] = {
    {"NONE", 0xFF, 0xFF, 0xFF, 0, COMBO_ANY},
    {"ESC", 0x00, 0xFF, 0xFF, 0, COMBO_NO_CTRL},
    {"BS", 0x0E, 0xFF, 0xFF, 0, COMBO_ANY},
    {"TAB", 0x0F, 0xFF, 0xFF, 0, COMBO_ANY},
    {"RET", 0x1C, 0xFF, 0xFF, 0, COMBO_ANY},
    {"SPACE", 0x34, 0xFF, 0xFF, 0, COMBO_ANY},
    {"XFER", 0x35, 0xA5, 0xB5, 1, COMBO_NO_CTRL},
    {"INS", 0x38, 0xFF, 0xFF, 0, COMBO_ANY},
    {"DEL", 0x39, 0xFF, 0xFF, 0, COMBO_ANY},
    {"↑"_sj, 0x3A, 0xFF, 0xFF, 1, COMBO_ANY},
    {"←"_sj, 0x3B, 0xFF, 0xFF, 1, COMBO_ANY},
    {"→"_sj, 0x3C, 0xFF, 0xFF, 1, COMBO_ANY},
    {"↓"_sj, 0x3D, 0xFF, 0xFF, 1, COMBO_ANY},
    {"NFER", 0x51, 0xA1, 0xB1, 0, COMBO_ANY},
    {"F1", 0x62, 0x82, 0x92, 0, COMBO_NO_GRPH},
    {"F2", 0x63, 0x83, 0x93, 0, COMBO_NO_GRPH},
    {"F3", 0x64, 0x84, 0x94, 0, COMBO_NO_GRPH},
    {"F4", 0x65, 0x85, 0x95, 0, COMBO_NO_GRPH},
    {"F5", 0x66, 0x86, 0x96, 0, COMBO_NO_GRPH},
    {"F6", 0x67, 0x87, 0x97, 0, COMBO_NO_GRPH},
    {"F7", 0x68, 0x88, 0x98, 0, COMBO_NO_GRPH},
    {"F8", 0x69, 0x89, 0x99, 0, COMBO_NO_GRPH},
    {"F9", 0x6A, 0x8A, 0x9A, 0, COMBO_NO_GRPH},
    {"F10", 0x6B, 0x8B, 0x9B, 0, COMBO_NO_GRPH},
    {"VF1", 0x52, 0xC2, 0xD2, 0, COMBO_NO_GRPH},
    {"VF2", 0x53, 0xC3, 0xD3, 0, COMBO_NO_GRPH},
    {"VF3", 0x54, 0xC4, 0xD4, 0, COMBO_NO_GRPH},
    {"VF4", 0x55, 0xC5, 0xD5, 0, COMBO_NO_GRPH},
    {"VF5", 0x56, 0xC6, 0xD6, 0, COMBO_NO_GRPH},
    {"RLUP", 0x36, 0xFF, 0xFF, 0, COMBO_ANY},
    {"RLDN", 0x37, 0xFF, 0xFF, 0, COMBO_ANY},
    {"HOME", 0x3E, 0xAE, 0xFF, 0, COMBO_NO_CTRL_GRPH},
    {"HELP", 0x3F, 0xFF, 0xFF, 0, COMBO_ANY},
    LETTER("@", 0x1A), LETTER("A", 0x1D), LETTER("B", 0x2D), LETTER("C", 0x2B),
    LETTER("D", 0x1F), LETTER("E", 0x12), LETTER("F", 0x20), LETTER("G", 0x21),
    LETTER("H", 0x22), LETTER("I", 0x17), LETTER("J", 0x23), LETTER("K", 0x24),
    LETTER("L", 0x25), LETTER("M", 0x2F), LETTER("N", 0x2E), LETTER("O", 0x18),
    LETTER("P", 0x19), LETTER("Q", 0x10), LETTER("R", 0x13), LETTER("S", 0x1E),
    LETTER("T", 0x14), LETTER("U", 0x16), LETTER("V", 0x2C), LETTER("W", 0x11),
    LETTER("X", 0x2A), LETTER("Y", 0x15), LETTER("Z", 0x29), LETTER("^", 0x0C),
    LETTER("[", 0x1B), LETTER("\\", 0x0D), LETTER("]", 0x28), LETTER("_", 0x33),
};

#undef LETTER

namespace {
consteval std::array<const char*, BASE_KEY_COUNT> collect_key_names() {
  std::array<const char*, BASE_KEY_COUNT> names{};
  for (int i = 0; i < BASE_KEY_COUNT; ++i) names[i] = base_keys[i].name;
  return names;
}
}  // namespace

namespace {
constexpr auto kBaseKeyNames = collect_key_names();
}  // namespace

const char* const* const base_key_names = kBaseKeyNames.data();

const char* const color_items[COLOR_COUNT] = {
    "入力文字"_sj,   "仮変換文節"_sj, "変換文節"_sj,     "着目文節"_sj,
    "文節修正中"_sj, "モード表示"_sj, "AIモード表示"_sj, "ガイド表示"_sj,
};

const ColorName color_names[COLOR_NAME_COUNT] = {
    {"青"_sj, 0x21}, {"赤"_sj, 0x41}, {"紫"_sj, 0x61}, {"緑"_sj, 0x81},
    {"水"_sj, 0xA1}, {"黄"_sj, 0xC1}, {"白"_sj, 0xE1},
};

const char* const ATTR_WORD_REVERSE = "反転"_sj;
const char* const ATTR_WORD_UNDERLINE = "下線"_sj;

const std::array<char, FUNCTION_COUNT * KEY_LABEL_SIZE> key_labels = join_labels();

int16_t find_name(const char* text, const char* const* table, int16_t count) {
  for (int16_t i = 0; i < count; ++i) {
    if (std::strcmp(text, table[i]) == 0) return i;
  }
  return -1;
}

const ModeOption* mode_option_for(int item, uint8_t value) {
  const ModeItem& m = mode_items[item];
  for (int j = 0; j < m.count; ++j) {
    if (m.options[j].value == value) return &m.options[j];
  }
  return nullptr;
}

int16_t find_mode_option(int item, const char* text) {
  const ModeItem& m = mode_items[item];
  for (int16_t j = 0; j < m.count; ++j) {
    if (std::strcmp(text, m.options[j].name) == 0) return j;
  }
  return -1;
}

int16_t color_index_for(TextAttr value) {
  const TextAttr colour = value & ~(ATTR_BIT_REVERSE | ATTR_BIT_UNDERLINE);
  for (int16_t j = 0; j < COLOR_NAME_COUNT; ++j) {
    if (color_names[j].value == colour) return j;
  }
  return -1;
}

int16_t find_color_name(const char* text) {
  for (int16_t j = 0; j < COLOR_NAME_COUNT; ++j) {
    if (std::strcmp(text, color_names[j].name) == 0) return j;
  }
  return -1;
}

const char* key_name(KeyCode key) {
  const int b = key & 0xFF;
  return b < BASE_KEY_COUNT ? base_keys[b].name : base_keys[0].name;
}

std::string key_field_text(KeyCode key) {
  const char* modifier = "";
  switch (key & 0xFF00) {
    case MOD_SHIFT: modifier = "@"; break;
    case MOD_GRPH: modifier = "&"; break;
    case MOD_CTRL: modifier = "^"; break;
    default: break;
  }
  std::string text = modifier;
  // Base key 0 has an empty name here; the data file calls it NONE.
  if ((key & 0xFF) != 0) text += key_name(key);
  return text;
}
