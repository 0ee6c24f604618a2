// The command line and disk images: kanatune show IMAGE lists what an image
// holds, and an image named alone where a driver is expected stands for
// its one driver.
#ifndef KANATUNE_CLI_CLI_IMAGE_H_
#define KANATUNE_CLI_CLI_IMAGE_H_

#include <string>

#include "cli/cli_output.h"

// Whether show is to list the image: the path names a disk image as a whole
// ("DISK.HDI"), or ends in "::" after one.
bool names_image_listing(const CliPath& file);

// One line per partition, and under each FAT volume one per driver of a
// known build and per data file in any of its directories, headed as show
// heads a file when heading. CLI_OK also when there is none.
int show_image_command(const CliPath& file, bool heading);

// Where a driver is expected and the argument is a file of no known kind:
// when it is a disk image, *use and *version become its one driver's.
// CLI_OK (nothing changed for a file that is no image), or the status of a
// failure already reported (none or several drivers: the message of a
// missing file, with those found listed).
int image_driver(const CliPath& given, CliPath* use, int16_t* version);

#endif  // KANATUNE_CLI_CLI_IMAGE_H_
