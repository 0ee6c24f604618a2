#include "custom/key_rules.h"

#include <cstring>

namespace {

constexpr uint8_t kF1 = 14;
constexpr uint8_t kF10 = 23;

}  // namespace

int16_t count_distinct_base_keys(const KeyCode keys[FUNCTION_COUNT], uint8_t usage[BASE_KEY_COUNT]) {
  uint8_t counted[BASE_KEY_COUNT] = {};
  for (int f = 0; f < FUNCTION_COUNT; ++f) {
    const uint8_t b = keys[f] & 0xFF;
    if (keys[f] != 0 && b >= 1 && b < BASE_KEY_COUNT) ++counted[b];
  }
  int16_t count = 0;
  for (int k = 1; k < BASE_KEY_COUNT; ++k) {
    if (counted[k] != 0 || base_keys[k].always_counted) ++count;
  }
  if (usage) std::memcpy(usage, counted, sizeof counted);
  return count;
}

KeyRefusal key_refusal(int16_t n, KeyCode code, const KeyCode keys[FUNCTION_COUNT]) {
  const uint8_t b = code & 0xFF;
  const KeyCode modifier = code & 0xFF00;
  const uint16_t combo = b < BASE_KEY_COUNT ? base_keys[b].combo_class : COMBO_ANY;
  if (n <= 6 && b >= kF1 && b <= kF10) return REFUSAL_F1_TO_F10;
  if ((combo & modifier) != 0) {
    if (combo == COMBO_NO_CTRL) return REFUSAL_NO_CTRL;
    if (combo == COMBO_NO_GRPH) return REFUSAL_NO_GRPH;
    if (combo == COMBO_NO_CTRL_GRPH) return REFUSAL_NO_CTRL_GRPH;
  }
  if (modifier != MOD_CTRL && combo == COMBO_CTRL_ONLY) return REFUSAL_CTRL_ONLY;
  KeyCode with[FUNCTION_COUNT];
  std::memcpy(with, keys, sizeof with);
  with[n] = code;
  if (count_distinct_base_keys(with) > BASE_KEY_LIMIT) return REFUSAL_TOO_MANY_KEYS;
  return REFUSAL_NONE;
}
