// Heaps too short for the program's blocks: while one of these lives,
// save_screen, the line editor's undo copy or the data-file reader's note
// finds no memory, as it may on a crowded MS-DOS machine.
#ifndef KANATUNE_TESTING_SHORT_HEAP_H_
#define KANATUNE_TESTING_SHORT_HEAP_H_

#include <cstddef>
#include <cstdlib>

#include "datafile/data_reader_seam.h"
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

// A heap that has no note block larger than most bytes.
class NoMemoryForNoteBeyond {
 public:
  explicit NoMemoryForNoteBeyond(std::size_t most) : previous_(note_block_realloc) {
    most_ = most;
    note_block_realloc = grow;
  }
  ~NoMemoryForNoteBeyond() { note_block_realloc = previous_; }
  NoMemoryForNoteBeyond(const NoMemoryForNoteBeyond&) = delete;
  NoMemoryForNoteBeyond& operator=(const NoMemoryForNoteBeyond&) = delete;

 private:
  static void* grow(void* block, std::size_t size) {
    return size > most_ ? nullptr : std::realloc(block, size);
  }
  static inline std::size_t most_ = 0;
  void* (*previous_)(void*, std::size_t);
};

#endif  // KANATUNE_TESTING_SHORT_HEAP_H_
