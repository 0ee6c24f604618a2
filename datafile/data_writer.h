// Writing CustomData as a data file.
#ifndef KANATUNE_DATAFILE_DATA_WRITER_H_
#define KANATUNE_DATAFILE_DATA_WRITER_H_

#include <cstdint>

struct DataSource;

// What a write may take the place of.
enum class DataTarget {
  new_file,   // nothing: the name must be free
  data_file,  // a data file, or nothing
};

// A file there that is no data file is never replaced.
constexpr int16_t DATA_NAME_TAKEN = -7;  // a file appeared at the name meanwhile

// Writes custom_data to path: DATA_OK; DATA_FAILED when the file cannot be
// created or written; PROBE_OTHER_FILE when the file there is not a data
// file; DATA_NAME_TAKEN when a file appeared where a new one was to be
// made, or the name was given to another file while it was written, which
// the caller probes again. Whatever was there is then left as it was.
// Whether the file is a data file is asked once more, on the handle that
// is replaced, right before it is replaced. Changes neither custom_data
// nor unsaved_changes. With note_from, the note is the one that source's
// file holds, read again as it is written (a read that fails is a failed
// write, and data_source_read_failed tells).
int16_t write_data_file(const char* path, DataTarget target = DataTarget::data_file,
                        DataSource* note_from = nullptr);

// The same text written straight to standard output (path null) or to the
// FIFO the path names, with no file beside it: DATA_OK or DATA_FAILED.
int16_t write_data_stream(const char* path, DataSource* note_from = nullptr);

#endif  // KANATUNE_DATAFILE_DATA_WRITER_H_
