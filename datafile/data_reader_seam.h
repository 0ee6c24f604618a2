// Where the tests reach into the data-file reader: defined beside the code
// it serves, used by testing/ only. The program never replaces it.
#ifndef KANATUNE_DATAFILE_DATA_READER_SEAM_H_
#define KANATUNE_DATAFILE_DATA_READER_SEAM_H_

#include <cstddef>

// Where the reader grows the note's block: realloc's contract. A test puts
// a heap that is short in its place.
extern void* (*note_block_realloc)(void* block, std::size_t size);

#endif  // KANATUNE_DATAFILE_DATA_READER_SEAM_H_
