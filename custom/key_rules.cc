#include "custom/key_rules.h"

#include <cstring>

namespace {

constexpr uint8_t kF1 = 14;
constexpr uint8_t kF10 = 23;

}  // namespace

int16_t count_base_key_usage(const KeyCode keys[FUNCTION_COUNT], uint8_t usage[BASE_KEY_COUNT]) {
  std::memset(usage, 0, BASE_KEY_COUNT);
  for (int f = 0; f < FUNCTION_COUNT; ++f) {
    const uint8_t b = keys[f] & 0xFF;
    if (keys[f] != 0 && b >= 1 && b < BASE_KEY_COUNT) ++usage[b];
  }
  int16_t count = 0;
  for (int k = 1; k < BASE_KEY_COUNT; ++k) count += usage[k] != 0 || base_keys[k].always_counted;
  return count;
}

KeyRefusal key_refusal(const KeyCode keys[FUNCTION_COUNT], int16_t n, KeyCode code) {
  const uint8_t b = code & 0xFF;
  const KeyCode modifier = code & 0xFF00;
  const uint16_t combo = base_keys[b].combo_class;
  if (n <= 6 && b >= kF1 && b <= kF10) return KeyRefusal::function_key_for_00_06;
  if ((combo & modifier) != 0) {
    if (combo == COMBO_NO_CTRL) return KeyRefusal::no_ctrl;
    if (combo == COMBO_NO_GRPH) return KeyRefusal::no_grph;
    if (combo == COMBO_NO_CTRL_GRPH) return KeyRefusal::no_ctrl_or_grph;
  }
  if (modifier != MOD_CTRL && combo == COMBO_CTRL_ONLY) return KeyRefusal::ctrl_only;
  KeyCode with[FUNCTION_COUNT];
  std::memcpy(with, keys, sizeof with);
  with[n] = code;
  uint8_t usage[BASE_KEY_COUNT];
  if (count_base_key_usage(with, usage) > BASE_KEY_LIMIT) return KeyRefusal::too_many_base_keys;
  return KeyRefusal::none;
}
