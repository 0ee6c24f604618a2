// A heap too short for a saved screen: while one of these lives, save_screen
// finds no memory, as it may on a crowded MS-DOS machine.
#ifndef KANATUNE_TESTING_SHORT_HEAP_H_
#define KANATUNE_TESTING_SHORT_HEAP_H_

#include <cstddef>

#include "screen/text_screen.h"

class NoMemoryForScreens {
 public:
  NoMemoryForScreens() : previous_(screen_save_alloc) { screen_save_alloc = none; }
  ~NoMemoryForScreens() { screen_save_alloc = previous_; }
  NoMemoryForScreens(const NoMemoryForScreens&) = delete;
  NoMemoryForScreens& operator=(const NoMemoryForScreens&) = delete;

 private:
  static void* none(std::size_t) { return nullptr; }
  void* (*previous_)(std::size_t);
};

#endif  // KANATUNE_TESTING_SHORT_HEAP_H_
