// The assignment rules, each with the key numbers of the base key list
// (1 ESC, 6 XFER, 9..12 the arrows, 14 F1, 23 F10, 28 VF5, 31 HOME, 33 "@",
// 34 "A" on to 64 "_") and the functions 00 to 44.
#include "custom/key_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyRules, EachRuleRefusesWhatItNames) {
  const struct {
    const char* what;
    int16_t function;
    KeyCode code;
    KeyRefusal refusal;
  } cases[] = {
      {"F1 for function 00", 0, 14, KeyRefusal::function_key_for_00_06},
      {"SHIFT+F10 for function 06", 6, MOD_SHIFT | 23, KeyRefusal::function_key_for_00_06},
      {"F1 for function 07", 7, 14, KeyRefusal::none},
      {"VF5 for function 00", 0, 28, KeyRefusal::none},
      {"CTRL+ESC", 10, MOD_CTRL | 1, KeyRefusal::no_ctrl},
      {"CTRL+XFER", 10, MOD_CTRL | 6, KeyRefusal::no_ctrl},
      {"GRPH+XFER", 10, MOD_GRPH | 6, KeyRefusal::none},
      {"GRPH+VF5", 10, MOD_GRPH | 28, KeyRefusal::no_grph},
      {"CTRL+HOME", 10, MOD_CTRL | 31, KeyRefusal::no_ctrl_or_grph},
      {"GRPH+HOME", 10, MOD_GRPH | 31, KeyRefusal::no_ctrl_or_grph},
      {"SHIFT+HOME", 10, MOD_SHIFT | 31, KeyRefusal::none},
      {"A alone", 10, 34, KeyRefusal::ctrl_only},
      {"SHIFT+_", 10, MOD_SHIFT | 64, KeyRefusal::ctrl_only},
      {"CTRL+@", 10, MOD_CTRL | 33, KeyRefusal::none},
  };
  const KeyCode none[FUNCTION_COUNT] = {};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(key_refusal(none, c.function, c.code), c.refusal);
  }
}

// XFER and the four arrows always count: 27 more base keys fill the 32,
// and a 28th is one too many, unless it replaces the key of its function.
TEST(KeyRules, ThirtyTwoBaseKeysAtMost) {
  KeyCode keys[FUNCTION_COUNT] = {};
  uint8_t usage[BASE_KEY_COUNT];
  EXPECT_EQ(count_base_key_usage(keys, usage), 5);
  for (int f = 0; f < 27; ++f) keys[f] = MOD_CTRL | static_cast<KeyCode>(34 + f);  // CTRL+A ..
  ASSERT_EQ(count_base_key_usage(keys, usage), 32);
  EXPECT_EQ(usage[34], 1);
  EXPECT_EQ(usage[6], 0);
  EXPECT_EQ(key_refusal(keys, 30, MOD_CTRL | 63), KeyRefusal::too_many_base_keys);
  EXPECT_EQ(key_refusal(keys, 26, MOD_CTRL | 63), KeyRefusal::none);
  EXPECT_EQ(key_refusal(keys, 30, MOD_SHIFT | 9), KeyRefusal::none) << "an arrow is counted already";
}

}  // namespace
