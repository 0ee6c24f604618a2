#include "datafile/data_writer.h"

#include <cstdio>
#include <cstring>

#include "custom/custom_data.h"
#include "custom/name_tables.h"
#include "custom/program_id.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "files/text_stream.h"
#include "dos/dos_stream.h"
#include "text/sjis.h"

namespace {

// The longest line is a 16-byte name with a modifier word and a key name.
constexpr size_t kLineSize = 128;

bool put_text(TextWriter* out, const char* text) {
  return text_write(out, text, std::strlen(text));
}

// A byte that no option or colour names is written as a number, which the
// reader refuses as a value, so the element falls back to its default.
void unnamed_value(char* buffer, size_t size, uint8_t value) {
  std::snprintf(buffer, size, "0x%02X", value);
}

const char* modifier_text(KeyCode key) {
  switch (key & 0xFF00) {
    case MOD_SHIFT: return "SHIFT ";
    case MOD_GRPH: return "GRPH ";
    case MOD_CTRL: return "CTRL ";
    default: return "";  // none, or several together: the reader knows no such word
  }
}

bool write_note(TextWriter* out, DataSource* source) {
  if (data_source_has_note(source)) {
    bool any_line = false;
    if (copy_data_source_note(source, out, &any_line) != DATA_OK) return false;
    return any_line || put_text(out, "\n");
  }
  const NoteText& note = custom_data.note;
  if (note.length == 0) return put_text(out, "\n");
  return text_write(out, note.text, note.length);
}

bool write_modes(TextWriter* out) {
  if (!put_text(out, "[MODE]\n")) return false;
  char line[kLineSize];
  char number[8];
  for (int i = 0; i < MODE_COUNT; ++i) {
    const ModeOption* option = mode_option_for(i, custom_data.modes[i]);
    const char* value = option ? option->name : number;
    if (!option) unnamed_value(number, sizeof number, custom_data.modes[i]);
    std::snprintf(line, sizeof line, "%s = %s\n", mode_items[i].name, value);
    if (!put_text(out, line)) return false;
  }
  return true;
}

bool write_keys(TextWriter* out) {
  if (!put_text(out, "\n[KEY]\n")) return false;
  char line[kLineSize];
  for (int i = 0; i < FUNCTION_COUNT; ++i) {
    const KeyCode key = custom_data.keys[i];
    std::snprintf(line, sizeof line, "%s = %s%s\n", function_names[i], modifier_text(key),
                  key_name(key));
    if (!put_text(out, line)) return false;
  }
  return true;
}

bool write_colors(TextWriter* out) {
  if (!put_text(out, "\n[COLOR]\n")) return false;
  char line[kLineSize];
  char number[8];
  for (int i = 0; i < COLOR_COUNT; ++i) {
    const TextAttr value = custom_data.colors[i];
    const int16_t colour = color_index_for(value);
    const char* name = colour >= 0 ? color_names[colour].name : number;
    if (colour < 0) {
      unnamed_value(number, sizeof number,
                    static_cast<uint8_t>(value & ~(ATTR_BIT_REVERSE | ATTR_BIT_UNDERLINE)));
    }
    std::snprintf(line, sizeof line, "%s = %s%s%s\n", color_items[i], name,
                  (value & ATTR_BIT_REVERSE) ? " 反転"_sj : "",
                  (value & ATTR_BIT_UNDERLINE) ? " 下線"_sj : "");
    if (!put_text(out, line)) return false;
  }
  return true;
}

// The file at the handle begins as a data file does: 1, else 0; -1 when
// it cannot be read.
int holds_data_file(int handle) {
  char prefix[64];
  const size_t length = header_prefix(prefix, sizeof prefix);
  char head[64];
  if (!dos_seek(handle, 0)) return -1;
  const long got = dos_read(handle, head, length);
  if (got < 0) return -1;
  return static_cast<size_t>(got) == length && std::memcmp(head, prefix, length) == 0 ? 1 : 0;
}

int16_t status_of(TextOutcome outcome) {
  switch (outcome) {
    case TextOutcome::done: return DATA_OK;
    case TextOutcome::name_taken: return DATA_NAME_TAKEN;
    case TextOutcome::not_the_kind: return PROBE_OTHER_FILE;
    default: return DATA_FAILED;
  }
}

}  // namespace

namespace {

int16_t write_data_to(TextWriter* out, TextOutcome why, DataSource* source) {
  if (!out) return status_of(why);
  if (data_source_streams(source)) text_hold_limit(out, kStreamHoldLimit, dos_stream_hold_reason());

  char header[kLineSize];
  std::snprintf(header, sizeof header, "[%s %s.%s]\n", program_name, program_version,
                program_revision);
  const bool written = put_text(out, header) && put_text(out, "\n[NOTE]\n") && write_note(out, source) &&
                       write_modes(out) && write_keys(out) && write_colors(out);
  if (!written) {
    text_abandon(out);
    return DATA_FAILED;
  }
  // Only a completed close puts the new file in the old one's place.
  return status_of(text_finish(out));
}

}  // namespace

int16_t write_data_file(const char* path, DataTarget target, DataSource* note_from) {
  TextOutcome why;
  TextWriter* out = text_create(path, target == DataTarget::data_file ? holds_data_file : nullptr, &why);
  return write_data_to(out, why, note_from);
}

int16_t write_data_stream(const char* path, DataSource* note_from) {
  return write_data_to(text_create_stream(path), TextOutcome::failed, note_from);
}
