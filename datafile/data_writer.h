// Writing CustomData as a data file.
#ifndef KANATUNE_DATAFILE_DATA_WRITER_H_
#define KANATUNE_DATAFILE_DATA_WRITER_H_

#include <cstdint>

// Writes custom_data to path: DATA_OK, or DATA_FAILED when the file cannot
// be created or written; a file that was there is then left as it was.
// Changes neither custom_data nor unsaved_changes.
int16_t write_data_file(const char* path);

// The same text written straight to standard output (path null) or to the
// FIFO the path names, with no file beside it: DATA_OK or DATA_FAILED.
int16_t write_data_stream(const char* path);

#endif  // KANATUNE_DATAFILE_DATA_WRITER_H_
