#include "cli/cli_diff.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_image.h"
#include "cli/cli_json.h"
#include "cli/cli_show.h"
#include "cli/cli_source.h"
#include "custom/custom_data.h"
#include "custom/name_tables.h"
#include "datafile/data_reader.h"
#include "dos/dos_error.h"
#include "files/dos_file.h"
#include "terminal/term_locale.h"
#include "text/line_diff.h"

namespace {

constexpr int kContext = 3;
// The diff is written a piece of this size at a time.
constexpr size_t kPiece = size_t{1} << 16;

// What one file holds, kept while the other is read; the note is the
// one the read made, taken over rather than copied.
struct HeldRecord {
  uint8_t modes[MODE_COUNT];
  KeyCode keys[FUNCTION_COUNT];
  TextAttr colors[COLOR_COUNT];
  NoteText held{nullptr, 0, 0};
  std::string_view note;
  HeldRecord() = default;
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;
  ~HeldRecord() { std::free(held.text); }
};

void take_record(HeldRecord* s) {
  std::copy(std::begin(custom_data.modes), std::end(custom_data.modes), s->modes);
  std::copy(std::begin(custom_data.keys), std::end(custom_data.keys), s->keys);
  std::copy(std::begin(custom_data.colors), std::end(custom_data.colors), s->colors);
  s->held = custom_data.note;
  custom_data.note = NoteText{nullptr, 0, 0};
  if (s->held.length > 0) s->note = std::string_view(s->held.text, s->held.length);
  // The one empty line a data file writes for no note is no note.
  if (s->note == "\n") s->note = {};
}

// Whether the two files hold the same bytes, read side by side as cmp(1)
// reads them; false also when either cannot be read, for the full
// comparison to tell why. A disk image named alone stands for its driver,
// which is compared as read.
bool same_bytes(const CliPath& a, const CliPath& b) {
  if (a.standard || b.standard || !a.nameable || !b.nameable) return false;
  if (names_image_listing(a) || names_image_listing(b)) return false;
  if (a.sjis == b.sjis) return true;
  const int one = dos_open(a.sjis.c_str(), OpenMode::read);
  if (one < 0) return false;
  const int two = dos_open(b.sjis.c_str(), OpenMode::read);
  if (two < 0) {
    dos_close(one);
    return false;
  }
  bool same = dos_file_size(one) == dos_file_size(two) && dos_file_size(one) >= 0;
  constexpr size_t kBlock = size_t{1} << 17;
  std::unique_ptr<char[]> blocks(same ? new (std::nothrow) char[2 * kBlock] : nullptr);
  same = same && blocks != nullptr;
  while (same) {
    const long got = dos_read(one, blocks.get(), kBlock);
    if (got <= 0) {
      same = got == 0 && dos_read(two, blocks.get() + kBlock, 1) == 0;
      break;
    }
    same = dos_read_exact(two, blocks.get() + kBlock, static_cast<size_t>(got)) &&
           std::memcmp(blocks.get(), blocks.get() + kBlock, static_cast<size_t>(got)) == 0;
  }
  dos_close(one);
  dos_close(two);
  dos_clear_error();
  return same;
}

// A key as show writes it; no key at all is the data file's NONE.
std::string key_text(KeyCode key) {
  const std::string text = key_field_text(key);
  return text.empty() ? std::string(base_keys[0].name) : text;
}

// The fields diff compares, as either shape of record holds them: the
// held one of the plain diff, or a snapshot.
struct RecordFields {
  const uint8_t* modes;
  const KeyCode* keys;
  const TextAttr* colors;
};
template <typename Record>
RecordFields fields_of(const Record& r) {
  return RecordFields{r.modes, r.keys, r.colors};
}

// One setting, function or colour whose value differs, in Shift-JIS.
enum class FieldKind { setting, function, color };
const char* kind_name(FieldKind kind) {
  switch (kind) {
    case FieldKind::setting: return "setting";
    case FieldKind::function: return "function";
    case FieldKind::color: return "color";
  }
  return "";
}
struct FieldChange {
  FieldKind kind;
  int number;
  const char* name;
  std::string from, to;
};

std::vector<FieldChange> field_changes(const RecordFields& old, const RecordFields& now) {
  std::vector<FieldChange> out;
  auto add = [&out](FieldKind kind, int number, const char* name, std::string from, std::string to) {
    if (from != to) out.push_back(FieldChange{kind, number, name, std::move(from), std::move(to)});
  };
  for (int i = 0; i < MODE_COUNT; ++i) {
    add(FieldKind::setting, i, mode_items[i].name, mode_value_text(i, old.modes[i]),
        mode_value_text(i, now.modes[i]));
  }
  for (int f = 0; f < FUNCTION_COUNT; ++f) {
    add(FieldKind::function, f, function_names[f], key_text(old.keys[f]), key_text(now.keys[f]));
  }
  for (int i = 0; i < COLOR_COUNT; ++i) {
    add(FieldKind::color, i, color_items[i], color_value_text(old.colors[i]),
        color_value_text(now.colors[i]));
  }
  return out;
}

// The changes as diff prints them, "NAME: OLD -> NEW" a line; a function
// is named with its number.
std::string change_lines(const std::vector<FieldChange>& changes) {
  std::string out;
  for (const FieldChange& c : changes) {
    if (c.kind == FieldKind::function) {
      char number[4];
      std::snprintf(number, sizeof number, "%02d ", c.number);
      out += number;
    }
    out += std::string(c.name) + ": " + c.from + " -> " + c.to + "\n";
  }
  return out;
}

std::string range(size_t start, size_t count) {
  // As diff -u writes it: an empty range names the line before it.
  if (count == 1) return std::to_string(start + 1);
  return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

}  // namespace

void write_unified_diff(std::string_view a_text, std::string_view b_text,
                        const std::function<void(const std::string&)>& write) {
  const TextLines a = text_lines(a_text);
  const TextLines b = text_lines(b_text);
  const std::vector<LineChange> changes = line_changes(a, b);
  const size_t n = a.count(), m = b.count();
  std::string out;
  size_t c = 0;
  size_t a_done = 0, b_done = 0;  // the lines before these are written or left out
  while (c < changes.size()) {
    // A hunk: the changes with their context, joined where the context between them is short.
    size_t last = c;
    while (last + 1 < changes.size() &&
           changes[last + 1].a - (changes[last].a + changes[last].a_count) <= 2 * kContext) {
      ++last;
    }
    const size_t before =
        std::min({static_cast<size_t>(kContext), changes[c].a - a_done, changes[c].b - b_done});
    const size_t a_end = changes[last].a + changes[last].a_count;
    const size_t b_end = changes[last].b + changes[last].b_count;
    const size_t after = std::min({static_cast<size_t>(kContext), n - a_end, m - b_end});
    const size_t a_start = changes[c].a - before, b_start = changes[c].b - before;
    out += "@@ -" + range(a_start, a_end + after - a_start) + " +" + range(b_start, b_end + after - b_start) +
           " @@\n";
    // Written out a piece at a time, each ending with a line.
    const auto line = [&](char kind, std::string_view text) {
      out += kind;
      out += text;
      out += '\n';
      if (out.size() >= kPiece) {
        write(out);
        out.clear();
      }
    };
    size_t i = a_start;
    for (size_t k = c; k <= last; ++k) {
      for (; i < changes[k].a; ++i) line(' ', a.line(i));
      for (size_t j = 0; j < changes[k].a_count; ++j) line('-', a.line(changes[k].a + j));
      for (size_t j = 0; j < changes[k].b_count; ++j) line('+', b.line(changes[k].b + j));
      i = changes[k].a + changes[k].a_count;
    }
    for (; i < a_end + after; ++i) line(' ', a.line(i));
    a_done = a_end + after;
    b_done = b_end + after;
    c = last + 1;
  }
  if (!out.empty()) write(out);
}

std::string unified_diff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::string a_text, b_text, out;
  for (const std::string& line : a) a_text += line + "\n";
  for (const std::string& line : b) b_text += line + "\n";
  write_unified_diff(a_text, b_text, [&](const std::string& piece) { out += piece; });
  return out;
}

Snapshot record_snapshot() {
  Snapshot s;
  std::copy(std::begin(custom_data.modes), std::end(custom_data.modes), s.modes);
  std::copy(std::begin(custom_data.keys), std::end(custom_data.keys), s.keys);
  std::copy(std::begin(custom_data.colors), std::end(custom_data.colors), s.colors);
  if (custom_data.note.length > 0) s.note.assign(custom_data.note.text, custom_data.note.length);
  return s;
}

Snapshot take_snapshot() {
  Snapshot s = record_snapshot();
  // The one empty line a data file writes for no note is no note.
  if (s.note == "\n") s.note.clear();
  discard_note();
  return s;
}

bool restore_snapshot(const Snapshot& s) {
  std::copy(std::begin(s.modes), std::end(s.modes), custom_data.modes);
  std::copy(std::begin(s.keys), std::end(s.keys), custom_data.keys);
  std::copy(std::begin(s.colors), std::end(s.colors), custom_data.colors);
  discard_note();
  size_t start = 0;
  while (start < s.note.size()) {
    size_t end = s.note.find('\n', start);
    if (end == std::string::npos) end = s.note.size();
    if (!append_note(s.note.substr(start, end - start).c_str())) return false;
    start = end + 1;
  }
  return true;
}

Changes snapshot_changes(const Snapshot& old, const Snapshot& now, const std::string& old_name,
                         const std::string& new_name) {
  Changes changes;
  changes.fields = change_lines(field_changes(fields_of(old), fields_of(now)));
  // The one empty line a data file writes for no note is no note.
  auto note_of = [](const Snapshot& s) { return s.note == "\n" ? std::string() : s.note; };
  std::string notes;
  write_unified_diff(note_of(old), note_of(now), [&](const std::string& piece) { notes += piece; });
  // The names are the locale's already.
  if (!notes.empty()) changes.notes = "--- " + old_name + "\n+++ " + new_name + "\n" + in_locale(notes);
  return changes;
}

int print_changes(const Changes& changes) {
  print_sjis(changes.fields);
  print_locale(changes.notes);
  return finish_output(changes.empty() ? CLI_OK : CLI_DIFFERENT);
}

namespace {

// The changes as JSON: each setting, function and colour that differs
// with its old and new value, and the notes' unified diff (null for none).
std::string changes_json(const CliPath& a, const CliPath& b, const Snapshot& old, const Snapshot& now,
                         const Changes& changes) {
  using Json = nlohmann::ordered_json;
  Json list = Json::array();
  for (const FieldChange& c : field_changes(fields_of(old), fields_of(now))) {
    list.push_back({{"kind", kind_name(c.kind)},
                    {"number", c.number},
                    {"name", json_utf8(c.name)},
                    {"old", json_utf8(c.from)},
                    {"new", json_utf8(c.to)}});
  }
  Json object;
  object["file1"] = a.standard ? std::string("-") : json_utf8(a.sjis);
  object["file2"] = b.standard ? std::string("-") : json_utf8(b.sjis);
  object["changes"] = list;
  // The notes' lines as the locale shows them are not the JSON's: the
  // diff is made again from the Shift-JIS.
  auto note_of = [](const Snapshot& s) { return s.note == "\n" ? std::string() : s.note; };
  std::string notes;
  write_unified_diff(note_of(old), note_of(now), [&](const std::string& piece) { notes += piece; });
  object["note_diff"] = changes.notes.empty() ? Json(nullptr) : Json(json_utf8(notes));
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

namespace {

// Files of the same bytes hold the same: the one read for its faults,
// without its note, the other's read would say the same of it.
int compare_same(const CliPath& a, const CliPath& b) {
  LoadedSource loaded;
  DataSource* note_left = nullptr;
  const int status = load_source(a, &loaded, &note_left);
  close_data_source(note_left);
  discard_note();
  if (status != CLI_OK) return status;
  if (!loaded.is_driver && error_count > 0) report(b, read_errors_text(TEXT_READ_ERRORS));
  return finish_output(CLI_OK);
}

int compare(const CliPath& a, const CliPath& b) {
  if (same_bytes(a, b)) return compare_same(a, b);
  LoadedSource loaded;
  int status = load_source(a, &loaded);
  if (status != CLI_OK) return status;
  HeldRecord old;
  take_record(&old);
  reset_defaults();
  status = load_source(b, &loaded);
  if (status != CLI_OK) return status;
  HeldRecord now;
  take_record(&now);

  const std::string out = change_lines(field_changes(fields_of(old), fields_of(now)));
  print_sjis(out);
  bool notes_differ = false;
  if (old.note != now.note) {
    write_unified_diff(old.note, now.note, [&](const std::string& piece) {
      // The names are the locale's already.
      if (!notes_differ) print_locale("--- " + a.name + "\n+++ " + b.name + "\n");
      notes_differ = true;
      print_sjis(piece);
    });
  }
  return finish_output(out.empty() && !notes_differ ? CLI_OK : CLI_DIFFERENT);
}

}  // namespace

namespace {

// -q and --json: what differs, with the notes held as strings.
int compare_to_say(const CliPath& a, const CliPath& b, const DiffOptions& options) {
  LoadedSource loaded;
  int status = load_source(a, &loaded);
  if (status != CLI_OK) return status;
  const Snapshot old = take_snapshot();
  reset_defaults();
  status = load_source(b, &loaded);
  if (status != CLI_OK) return status;
  const Snapshot now = take_snapshot();
  const Changes changes = snapshot_changes(old, now, a.name, b.name);
  if (options.json) {
    print_locale(changes_json(a, b, old, now, changes));
    return finish_output(changes.empty() ? CLI_OK : CLI_DIFFERENT);
  }
  // As diff -q says it.
  if (!changes.empty()) {
    std::string text = in_locale(translated(N_("Files %s and %s differ\n")));
    const size_t first = text.find("%s");
    if (first != std::string::npos) text.replace(first, 2, a.name);
    const size_t second = text.find("%s", first == std::string::npos ? 0 : first + a.name.size());
    if (second != std::string::npos) text.replace(second, 2, b.name);
    print_locale(text);
  }
  return finish_output(changes.empty() ? CLI_OK : CLI_DIFFERENT);
}

}  // namespace

int diff_command(const CliPath& a, const CliPath& b, const DiffOptions& options) {
  // Memory that runs out is trouble to report, not a crash; what was
  // written of the diff before stays, ended by the report.
  constexpr const char* kNoMemory = N_("memory ran out while the two files were compared");
  try {
    if (options.quiet && same_bytes(a, b)) return compare_same(a, b);
    return options.quiet || options.json ? compare_to_say(a, b, options) : compare(a, b);
  } catch (const std::bad_alloc&) {
    discard_note();
  }
  std::fflush(stdout);
  try {
    report_line(in_locale(translated(kNoMemory)));
  } catch (const std::bad_alloc&) {
    std::fputs("kanatune: ", stderr);
    std::fputs(kNoMemory, stderr);
    std::fputs("\n", stderr);
  }
  return CLI_READ_FAILED;
}
