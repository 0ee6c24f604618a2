// The texts of the command-line mode: English, or their translation where
// the user's messages are in another language and the character set can
// show it; in Shift-JIS like every text the program holds.
#ifndef KANATUNE_CLI_CLI_MESSAGES_H_
#define KANATUNE_CLI_CLI_MESSAGES_H_

#include "datafile/data_reader.h"

enum CliText {
  TEXT_FILE_NOT_FOUND,
  TEXT_SYSTEM_FILE_NOT_FOUND,
  TEXT_DATA_FILE_NOT_FOUND,
  TEXT_NOT_A_DATA_FILE,
  TEXT_NOT_DRIVER_OR_DATA,
  TEXT_READ_FAILED,
  TEXT_WRITE_FAILED,
  TEXT_TOO_MANY_KEYS,
  TEXT_DATA_FILE_EXISTS,
  TEXT_PATH_NOT_SJIS,
  TEXT_STANDARD_OUTPUT,
  TEXT_STANDARD_INPUT,
  TEXT_STANDARD_ONCE,
  TEXT_READ_ERRORS,      // printf format: error count, first line
  TEXT_CHECK_ERRORS,     // printf format: error count, first line
  TEXT_CHECK_SECTIONS,   // no counted error, but a section the program does not know
  TEXT_UNKNOWN_COMMAND,  // the command follows
  TEXT_UNKNOWN_OPTION,   // the option follows
  TEXT_NO_COMMAND,
  TEXT_ARGUMENT_COUNT,   // printf format: the command
  TEXT_SEE_HELP,
  TEXT_HELP,
  TEXT_VERSION_DATA,     // printf format: the header written, the prefix read
  TEXT_NOT_A_FILE,       // a reason: a device or FIFO where a file was wanted
  TEXT_READ_ONLY,        // a reason
  TEXT_TOO_SHORT,        // a reason, printf format: the build
  TEXT_LICENSE,          // the last line of --version
  TEXT_IMAGE_IN_USE,     // a reason
  TEXT_IMAGE_NO_DRIVER,  // a reason
  TEXT_IMAGE_DRIVERS,    // a reason: several drivers in the image
  TEXT_NOT_SYSTEM_FILE,  // a driver that is no longer the build it was
  TEXT_FILE_BUSY,        // a reason: another program held the file
  TEXT_JOURNAL_KEPT,     // a reason: a journal that is not rolled back
  TEXT_IMAGE_BOOTS_SEVERAL,  // a reason: the boot choices load different drivers
  TEXT_IMAGE_NOT_LOADED,     // a warning after a driver in an image was written
  TEXT_WRITTEN,          // --verbose: a target written
  TEXT_REFUSED,          // a change was refused
  TEXT_FAULTY_REFUSED,   // printf format: error count, first line
  TEXT_NOT_IN_SJIS,      // a reason: a UTF-8 data file with characters Shift-JIS lacks
  TEXT_READ_AS_UTF8,     // check: the first line for a UTF-8 data file
  TEXT_BACKUP_FAILED,    // the backup could not be written; nor was the file
  TEXT_COUNT,
};

const char* cli_text(CliText text);
// The English itself, which needs no memory to find.
const char* cli_text_english(CliText text);

// Why check lists a line.
const char* fault_text(DataFault fault);
// The same in English, for programs.
const char* fault_text_english(DataFault fault);

#endif  // KANATUNE_CLI_CLI_MESSAGES_H_
