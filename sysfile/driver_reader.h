// Reads the customization out of a driver file into CustomData.
#ifndef KANATUNE_SYSFILE_DRIVER_READER_H_
#define KANATUNE_SYSFILE_DRIVER_READER_H_

#include <cstdint>

// Replaces keys, modes and colours of custom_data with those of the file,
// whose build identify_driver gave as version; the note stays. Returns
// DRIVER_OK, or DRIVER_FILE_FAILED when the file cannot be opened or ends
// before one of the blocks: custom_data is then as it was.
int16_t load_driver_data(const char* path, int16_t version);

#endif  // KANATUNE_SYSFILE_DRIVER_READER_H_
