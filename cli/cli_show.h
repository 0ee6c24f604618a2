// kanatune show: what a driver or a data file holds, as plain text.
#ifndef KANATUNE_CLI_CLI_SHOW_H_
#define KANATUNE_CLI_CLI_SHOW_H_

#include <string>

#include "cli/cli_output.h"
#include "custom/custom_data.h"

// The text of custom_data in Shift-JIS: the kind line, the note when
// with_note and there is one, then the settings, the keys and the colours
// by name; each key as the key screen writes it (key_field_text).
std::string show_text(const std::string& kind, bool with_note);
// show_text to standard output in the locale's set, the note converted as
// it goes out.
void print_show_text(const std::string& kind, bool with_note);

// A setting's value and a colour as show writes them, in Shift-JIS: by
// name, or as a number where none has the byte.
std::string mode_value_text(int item, uint8_t value);
std::string color_value_text(TextAttr value);

// What a data file's identification line names ("KANATUNE 01.01"), from
// the first bytes that the probe reads too.
std::string data_file_version(const char* path);

// How show writes each file: headed "==> NAME <==" (as head(1) does) when
// it was given several, as JSON.
struct ShowOptions {
  bool heading = false;
  bool json = false;
};

int show_command(const CliPath& file, const ShowOptions& options);
// A file has been shown: the next heading is set apart by a blank line.
extern bool shown_any;

#endif  // KANATUNE_CLI_CLI_SHOW_H_
