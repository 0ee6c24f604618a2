// Where the tests reach into the program: defined beside the code they
// serve, used by testing/ only. The program never calls or replaces them.
#ifndef KANATUNE_SCREEN_TEST_SEAMS_H_
#define KANATUNE_SCREEN_TEST_SEAMS_H_

#include <cstddef>

// Back to the state at program start (position 0,0, attribute 225, no lead
// byte pending), for a process that runs the program many times.
void reset_text_screen();

// Where save_screen takes its blocks and the line editor its undo copy
// from: the heap, malloc's contract (nullptr when short; the blocks are
// given back with free). A test puts a heap that is short in their place.
extern void* (*screen_save_alloc)(std::size_t size);
extern void* (*undo_copy_alloc)(std::size_t size);

#endif  // KANATUNE_SCREEN_TEST_SEAMS_H_
