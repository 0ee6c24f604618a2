// The keys decoded from the terminal and not yet taken: by the keyboard
// BIOS as whole keys, or by console input as the bytes of their characters.
// Both machines, the terminal's and the web page's, keep one.
#ifndef KANATUNE_TERMINAL_KEY_QUEUE_H_
#define KANATUNE_TERMINAL_KEY_QUEUE_H_

#include <cstdint>
#include <deque>

#include "terminal/term_keys.h"

struct KeyQueue {
  std::deque<TermKey> keys;
  int console_half = -1;  // the trail byte of a character half delivered
};

void key_queue_put(KeyQueue& queue, const TermKey& key);

// The next key; false when none waits. A character console input had taken
// half of is given up: the BIOS reads keys, not bytes.
bool key_queue_take_key(KeyQueue& queue, KeyEvent* key);

enum class ConsoleTake {
  byte,     // *byte is the next byte
  refused,  // a key that delivers nothing, which console input beeps at
  none,     // nothing waits
};
ConsoleTake key_queue_take_console_byte(KeyQueue& queue, uint8_t* byte);

#endif  // KANATUNE_TERMINAL_KEY_QUEUE_H_
