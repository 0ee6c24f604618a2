// The program keeps its state in static storage for the whole run; the
// tests run it many times in one process.
#ifndef KANATUNE_TESTING_PROGRAM_STATE_H_
#define KANATUNE_TESTING_PROGRAM_STATE_H_

// Everything back as at start-up: blank VRAM, the text screen at its start,
// the default customization without a note, nothing unsaved, both path
// buffers empty, the screens' rows and working copies as at start, the data
// reader's counts and buffers empty, the command line's locale the default.
void reset_program_state();

#endif  // KANATUNE_TESTING_PROGRAM_STATE_H_
