// Reads the customization out of a driver file into CustomData.
#ifndef KANATUNE_SYSFILE_DRIVER_READER_H_
#define KANATUNE_SYSFILE_DRIVER_READER_H_

#include <cstdint>

// Replaces keys, modes and colours of custom_data with those of the file,
// whose build identify_driver gave as version; the note stays. Returns
// DRIVER_OK, or DRIVER_FILE_FAILED when the file cannot be opened or ends
// before one of the blocks: custom_data is then as it was.
int16_t load_driver_data(const char* path, int16_t version);

// Identifies the file and reads it through the same open, so that the
// blocks read are those of the build found even where another file takes
// its name meanwhile. *version is what identify_driver would give; the
// result DRIVER_OK once custom_data holds the file's customization, else
// a failure as above (*version when the file is no known build), with
// custom_data as it was.
int16_t read_driver(const char* path, int16_t* version);

#endif  // KANATUNE_SYSFILE_DRIVER_READER_H_
