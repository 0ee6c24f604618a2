// A heap too short for the screen layer's blocks: while one of these
// lives, save_screen or the line editor's undo copy finds no memory, as it
// may on a crowded MS-DOS machine.
#ifndef KANATUNE_TESTING_SHORT_HEAP_H_
#define KANATUNE_TESTING_SHORT_HEAP_H_

#include <cstddef>

#include "screen/test_seams.h"

class ShortHeap {
 public:
  explicit ShortHeap(void* (*&alloc)(std::size_t)) : alloc_(alloc), previous_(alloc) { alloc = none; }
  ~ShortHeap() { alloc_ = previous_; }
  ShortHeap(const ShortHeap&) = delete;
  ShortHeap& operator=(const ShortHeap&) = delete;

 private:
  static void* none(std::size_t) { return nullptr; }
  void* (*&alloc_)(std::size_t);
  void* (*previous_)(std::size_t);
};

class NoMemoryForScreens : public ShortHeap {
 public:
  NoMemoryForScreens() : ShortHeap(screen_save_alloc) {}
};

class NoMemoryForUndoCopy : public ShortHeap {
 public:
  NoMemoryForUndoCopy() : ShortHeap(undo_copy_alloc) {}
};

#endif  // KANATUNE_TESTING_SHORT_HEAP_H_
