// The command line and disk images: kanatune show IMAGE lists what an image
// holds, and an image named alone where a driver is expected stands for
// the copy of the driver that boots.
#ifndef KANATUNE_CLI_CLI_IMAGE_H_
#define KANATUNE_CLI_CLI_IMAGE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_output.h"
#include "cli/cli_show.h"
#include "sysfile/image_drivers.h"

// Whether show is to list the image: the path names a disk image as a whole
// ("DISK.HDI"), or ends in "::" after one.
bool names_image_listing(const CliPath& file);

// What show lists of an image: each partition, and on each FAT volume the
// drivers of a known build and the data files in any of its directories.
struct ListedImageFile {
  std::string inner;    // "A:\DOS\NECAIK1.DRV", Shift-JIS
  int16_t build;        // a driver's; -1 for a data file (or one that cannot be read)
  std::string version;  // a data file's identification ("KANATUNE 01.01")
  std::vector<DriverLoad> loaded_by;  // a driver's: the CONFIG.SYS lines that load it
  std::string damage;   // why it cannot be read (English); empty when it can
};
struct ListedPartition {
  char letter;              // 'A'.., or 0 (no_letter says why)
  std::string file_system;  // "FAT12", "FAT16", "FAT32", "type 0xNN"
  uint64_t offset;          // in the image file
  uint64_t size;
  std::string label;        // Shift-JIS; empty for none
  std::vector<ListedImageFile> files;
  bool partition = false;  // a hard disk's, with its table entry's system byte
  uint8_t system = 0;
  bool active = false;
  std::string no_letter;  // English
  std::string damage;     // English; empty when whole
};

// One line per partition, and under each FAT volume one per file it lists,
// headed as show heads a file; or the JSON object of it all. CLI_OK also
// when there is none.
int show_image_command(const CliPath& file, const ShowOptions& options);

// Where a driver is expected and the argument is a file of no known kind:
// when it is a disk image, *use and *version become those of the copy that
// boots (booted_driver). CLI_OK (nothing changed for a file that is no
// image), or the status of a failure already reported (none, or several
// that CONFIG.SYS does not tell apart: the message of a missing file, with
// those found and what loads them listed).
// to_write: the file is a target, whose failed read is told as
// fail_target_unread tells it.
int image_driver(const CliPath& given, CliPath* use, int16_t* version, bool to_write = false);

// After a driver named as IMAGE::PATH was written: one line on standard
// error when no CONFIG.SYS in the image loads it.
void warn_when_not_loaded(const CliPath& driver);

#endif  // KANATUNE_CLI_CLI_IMAGE_H_
