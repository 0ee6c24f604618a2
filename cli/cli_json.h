// show --json: what a file holds as one JSON object on one line, in UTF-8
// whatever the locale, for programs to read. The schema is the man page's.
//
// "kind" is "driver" or "data", or "image" for a disk image's listing,
// with the files inside it named by their IMAGE::PATH.
#ifndef KANATUNE_CLI_CLI_JSON_H_
#define KANATUNE_CLI_CLI_JSON_H_

#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_image.h"
#include "cli/cli_source.h"

// Shift-JIS text in UTF-8; a byte that is no character becomes U+FFFD.
std::string json_utf8(std::string_view sjis);

// The object for custom_data as read from source, with its LF, to standard
// output; the note goes out as it is converted, never held twice.
// data_version is the data file's identification ("KANATUNE 01.01").
void print_show_json(const CliPath& file, const LoadedSource& source, const std::string& data_version);

// Shift-JIS text as the inside of a JSON string in UTF-8, escaped as the
// JSON writer escapes it, to standard output a piece at a time.
void print_json_string_body(std::string_view sjis);

// The object for a disk image's listing, with its LF: its partitions, each
// with the files show lists on it.
std::string image_json(const CliPath& file, const std::string& container,
                       const std::vector<ListedPartition>& partitions);

#endif  // KANATUNE_CLI_CLI_JSON_H_
