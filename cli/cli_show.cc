#include "cli/cli_show.h"

#include <cstdio>

#include "cli/cli_image.h"
#include "cli/cli_json.h"
#include "cli/cli_source.h"
#include "custom/name_tables.h"
#include "files/dos_file.h"
#include "sysfile/driver_versions.h"
#include "text/sjis.h"

namespace {

// The widths of the screens: a key screen name field, and room for the
// longest setting and colour item names with two blanks after them.
constexpr size_t kFunctionNameWidth = 18;
constexpr size_t kItemNameWidth = 14;
constexpr size_t kIdentificationBytes = 56;

// One byte is one column in Shift-JIS.
std::string padded(const char* text, size_t width) {
  // Text longer than the width is returned whole: its column shifts, but no two-byte character is
  // cut.
  std::string s(text);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Strips the padding left where a value is empty. Shift-JIS never has 0x20 as a trail byte, so
// this cannot split a character.
void end_line(std::string& out, std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  out += line;
  out += '\n';
}

// A byte that no option or colour names is shown as the data file writes it.
std::string unnamed(uint8_t value) {
  char number[8];
  std::snprintf(number, sizeof number, "0x%02X", value);
  return number;
}

void add_modes(std::string& out) {
  out += "[MODE]\n";
  for (int i = 0; i < MODE_COUNT; ++i) {
    end_line(out, padded(mode_items[i].name, kItemNameWidth) + mode_value_text(i, custom_data.modes[i]));
  }
}

void add_keys(std::string& out) {
  out += "[KEY]\n";
  for (int f = 0; f < FUNCTION_COUNT; ++f) {
    char number[4];
    std::snprintf(number, sizeof number, "%02d ", f);
    end_line(out,
             number + padded(function_names[f], kFunctionNameWidth) + key_field_text(custom_data.keys[f]));
  }
}

void add_colors(std::string& out) {
  out += "[COLOR]\n";
  for (int i = 0; i < COLOR_COUNT; ++i) {
    end_line(out, padded(color_items[i], kItemNameWidth) + color_value_text(custom_data.colors[i]));
  }
}

// The settings, the keys and the colours, after the note.
std::string settings_text() {
  std::string out;
  add_modes(out);
  out += '\n';
  add_keys(out);
  out += '\n';
  add_colors(out);
  return out;
}

bool shows_note(bool with_note) { return with_note && custom_data.note.length > 0; }

}  // namespace

std::string mode_value_text(int item, uint8_t value) {
  const ModeOption* option = mode_option_for(item, value);
  return option ? std::string(option->name) : unnamed(value);
}

std::string color_value_text(TextAttr value) {
  const int16_t colour = color_index_for(value);
  std::string text = colour >= 0
                         ? std::string(color_names[colour].name)
                         : unnamed(static_cast<uint8_t>(value & ~(ATTR_BIT_REVERSE | ATTR_BIT_UNDERLINE)));
  if (value & ATTR_BIT_REVERSE) text += std::string(" ") + ATTR_WORD_REVERSE;
  if (value & ATTR_BIT_UNDERLINE) text += std::string(" ") + ATTR_WORD_UNDERLINE;
  return text;
}

std::string show_text(const std::string& kind, bool with_note) {
  std::string out = kind + "\n\n";
  const NoteText& note = custom_data.note;
  if (shows_note(with_note)) {
    out += "[NOTE]\n";
    out.append(note.text, note.length);
    // With a note that ends in a newline, this one makes the blank line before [MODE].
    out += '\n';
  }
  return out + settings_text();
}

void print_show_text(const std::string& kind, bool with_note) {
  // The note goes out from where it is held, as it is converted.
  print_sjis(kind + "\n\n");
  // These pieces must add up to the same bytes as show_text; a change of layout belongs in both.
  if (shows_note(with_note)) {
    print_sjis("[NOTE]\n");
    print_sjis(std::string_view(custom_data.note.text, custom_data.note.length));
    print_sjis("\n");
  }
  print_sjis(settings_text());
}

std::string data_file_version(const char* path) {
  char head[kIdentificationBytes];
  const int handle = dos_open(path, OpenMode::read);
  if (handle < 0) return {};
  const long got = dos_read(handle, head, sizeof head);
  dos_close(handle);
  std::string version;
  // Starts at 1 to skip the opening bracket: "[KANATUNE 01.01]" gives "KANATUNE 01.01". A failed
  // or empty read gives an empty string, and a line with no end in the bytes read gives what was
  // read.
  for (long i = 1; i < got && head[i] != ']' && head[i] != '\r' && head[i] != '\n'; ++i) version += head[i];
  return version;
}

bool shown_any = false;

int show_command(const CliPath& file, const ShowOptions& options) {
  if (names_image_listing(file)) return show_image_command(file, options);
  LoadedSource source;
  const int status = load_source(file, &source);
  if (status != CLI_OK) return status;
  if (options.json) {
    // One object a line: no heading between them.
    print_show_json(file, source, source.is_driver ? std::string() : data_file_version(source.path.c_str()));
    discard_note();
    return finish_output(CLI_OK);
  }
  if (options.heading) print_locale(std::string(shown_any ? "\n" : "") + "==> " + file.name + " <==\n");
  shown_any = true;
  std::string kind;
  if (source.is_driver) {
    kind = std::string("システムファイル("_sj) + driver_versions[source.version].display_name + ")";
  } else {
    kind = std::string("データファイル("_sj) + data_file_version(source.path.c_str()) + ")";
  }
  print_show_text(kind, !source.is_driver);
  discard_note();
  return finish_output(CLI_OK);
}
