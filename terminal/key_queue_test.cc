#include "terminal/key_queue.h"

#include <gtest/gtest.h>

namespace {

TermKey character(uint8_t lead, uint8_t trail, uint8_t scan) {
  TermKey k{};
  k.key.scan = scan;
  k.console[0] = lead;
  k.console[1] = trail;
  k.console_length = trail ? 2 : 1;
  return k;
}

TermKey refused_key() {
  TermKey k{};
  k.refused = true;
  return k;
}

// Console input takes a double-byte character a byte at a time, skips what
// delivers nothing and says which keys to beep at; a key the BIOS reads in
// between gives up the half left.
TEST(KeyQueue, ConsoleBytesAndKeysInTurn) {
  KeyQueue q;
  key_queue_put(q, character(0x82, 0xA0, 0));
  key_queue_put(q, TermKey{});  // a key with no byte of console input
  key_queue_put(q, refused_key());
  key_queue_put(q, character('a', 0, 0x1D));
  key_queue_put(q, character(0x88, 0x9F, 0));
  key_queue_put(q, character('b', 0, 0x2D));

  uint8_t b = 0;
  ASSERT_EQ(key_queue_take_console_byte(q, &b), ConsoleTake::byte);
  EXPECT_EQ(b, 0x82);
  ASSERT_EQ(key_queue_take_console_byte(q, &b), ConsoleTake::byte);
  EXPECT_EQ(b, 0xA0);
  EXPECT_EQ(key_queue_take_console_byte(q, &b), ConsoleTake::refused);
  ASSERT_EQ(key_queue_take_console_byte(q, &b), ConsoleTake::byte);
  EXPECT_EQ(b, 'a');
  ASSERT_EQ(key_queue_take_console_byte(q, &b), ConsoleTake::byte);
  EXPECT_EQ(b, 0x88);
  KeyEvent key{};
  ASSERT_TRUE(key_queue_take_key(q, &key));
  EXPECT_EQ(key.scan, 0x2D);  // the 0x9F is gone with the key read
  ASSERT_EQ(key_queue_take_console_byte(q, &b), ConsoleTake::none);
  EXPECT_FALSE(key_queue_take_key(q, &key));
}

}  // namespace
