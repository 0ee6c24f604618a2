// The texts of the command-line mode: the program's Japanese, in Shift-JIS
// like every text it holds, and English for a locale that cannot show
// Japanese.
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
  TEXT_NOT_SYSTEM_FILE,  // a driver that is no longer the build it was
  TEXT_COUNT,
};

// The Shift-JIS text, Japanese or English.
const char* cli_text(CliText text, bool japanese);

// Why check lists a line.
const char* fault_text(DataFault fault, bool japanese);

#endif  // KANATUNE_CLI_CLI_MESSAGES_H_
