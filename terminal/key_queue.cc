/*
 * Hands out waiting keys in order to two readers of one deque, so a key taken by either is gone
 * for the other.
 */
#include "terminal/key_queue.h"

void key_queue_put(KeyQueue& queue, const TermKey& key) { queue.keys.push_back(key); }

bool key_queue_take_key(KeyQueue& queue, KeyEvent* key) {
  // Cleared before the empty check, so the old trail byte goes even when no key waits.
  queue.console_half = -1;
  if (queue.keys.empty()) return false;
  *key = queue.keys.front().key;
  queue.keys.pop_front();
  return true;
}

ConsoleTake key_queue_take_console_byte(KeyQueue& queue, uint8_t* byte) {
  if (queue.console_half >= 0) {
    *byte = static_cast<uint8_t>(queue.console_half);
    queue.console_half = -1;
    return ConsoleTake::byte;
  }
  while (!queue.keys.empty()) {
    const TermKey k = queue.keys.front();
    queue.keys.pop_front();
    // For 82 A0 this call returns 82 and the next one A0, though the key has already left the
    // queue.
    if (k.console_length == 2) queue.console_half = k.console[1];
    if (k.console_length > 0) {
      *byte = k.console[0];
      return ConsoleTake::byte;
    }
    if (k.refused) return ConsoleTake::refused;
  }
  return ConsoleTake::none;
}
