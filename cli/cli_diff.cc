#include "cli/cli_diff.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/cli_json.h"
#include "cli/cli_show.h"
#include "cli/cli_source.h"
#include "custom/custom_data.h"
#include "custom/name_tables.h"
#include "datafile/data_reader.h"
#include "terminal/term_locale.h"

#ifndef N_
#define N_(text) text
#endif

namespace {

constexpr int kContext = 3;

// A key as show writes it; no key at all is the data file's NONE.
std::string key_text(KeyCode key) {
  const std::string text = key_field_text(key);
  return text.empty() ? std::string(base_keys[0].name) : text;
}

void add_change(std::string& out, const std::string& name, const std::string& from, const std::string& to) {
  if (from != to) out += name + ": " + from + " -> " + to + "\n";
}

std::vector<std::string> lines_of(const std::string& note) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < note.size()) {
    size_t end = note.find('\n', start);
    if (end == std::string::npos) end = note.size();
    lines.push_back(note.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// One step of the edit script: a line of both, of a only, of b only.
struct Edit {
  char kind;  // ' ', '-', '+'
  int a;      // index in a (for ' ' and '-')
  int b;      // index in b (for ' ' and '+')
};

// The shortest edit script (Myers), after the common head and tail.
std::vector<Edit> edit_script(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  int head = 0;
  while (head < n && head < m && a[head] == b[head]) ++head;
  int tail = 0;
  while (tail < n - head && tail < m - head && a[n - 1 - tail] == b[m - 1 - tail]) ++tail;
  const int an = n - head - tail;
  const int bn = m - head - tail;
  auto same = [&](int x, int y) { return a[head + x] == b[head + y]; };

  // trace[d][k + d] is the furthest x on diagonal k after d edits.
  std::vector<std::vector<int>> trace;
  const int max = an + bn;
  std::vector<int> v(2 * static_cast<size_t>(max) + 3, 0);
  const int off = max + 1;
  int final_d = 0;
  for (int d = 0; d <= max; ++d) {
    bool done = false;
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && v[k - 1 + off] < v[k + 1 + off])) ? v[k + 1 + off] : v[k - 1 + off] + 1;
      int y = x - k;
      while (x < an && y < bn && same(x, y)) {
        ++x;
        ++y;
      }
      v[k + off] = x;
      if (x >= an && y >= bn) done = true;
    }
    trace.emplace_back(v.begin() + (off - d), v.begin() + (off + d + 1));
    if (done) {
      final_d = d;
      break;
    }
  }
  // Back from the end, one edit at a time.
  std::vector<Edit> reversed;
  int x = an, y = bn;
  for (int d = final_d; d > 0; --d) {
    const std::vector<int>& before = trace[d - 1];  // diagonals -(d-1)..d-1
    auto at = [&](int k) { return before[k + d - 1]; };
    const int k = x - y;
    const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    const int prev_k = down ? k + 1 : k - 1;
    const int prev_x = at(prev_k);
    const int prev_y = prev_x - prev_k;
    while (x > prev_x && y > prev_y) reversed.push_back({' ', head + --x, head + --y});
    if (down) {
      reversed.push_back({'+', head + x, head + --y});
    } else {
      reversed.push_back({'-', head + --x, head + y});
    }
  }
  while (x > 0 && y > 0) reversed.push_back({' ', head + --x, head + --y});

  std::vector<Edit> script;
  for (int i = 0; i < head; ++i) script.push_back({' ', i, i});
  script.insert(script.end(), reversed.rbegin(), reversed.rend());
  for (int i = 0; i < tail; ++i) script.push_back({' ', n - tail + i, m - tail + i});
  return script;
}

std::string range(int start, int count) {
  // As diff -u writes it: an empty range names the line before it.
  if (count == 1) return std::to_string(start + 1);
  return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

}  // namespace

std::string unified_diff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::vector<Edit> script = edit_script(a, b);
  std::string out;
  const int size = static_cast<int>(script.size());
  int i = 0;
  while (i < size) {
    while (i < size && script[i].kind == ' ') ++i;
    if (i == size) break;
    // A hunk: the changes with their context, joined where the context between them is short.
    const int first = std::max(0, i - kContext);
    int last = i;
    for (int j = i; j < size; ++j) {
      if (script[j].kind != ' ') {
        last = j;
      } else if (j - last > 2 * kContext) {
        break;
      }
    }
    const int end = std::min(size, last + kContext + 1);
    int a_start = -1, b_start = -1, a_count = 0, b_count = 0;
    std::string body;
    for (int j = first; j < end; ++j) {
      const Edit& e = script[j];
      if (e.kind != '+') {
        if (a_start < 0) a_start = e.a;
        ++a_count;
      }
      if (e.kind != '-') {
        if (b_start < 0) b_start = e.b;
        ++b_count;
      }
      body += e.kind;
      body += e.kind == '+' ? b[e.b] : a[e.a];
      body += '\n';
    }
    // An empty side starts where the other side's first line stands.
    if (a_start < 0) a_start = script[first].a;
    if (b_start < 0) b_start = script[first].b;
    out += "@@ -" + range(a_start, a_count) + " +" + range(b_start, b_count) + " @@\n" + body;
    i = end;
  }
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
  std::string& out = changes.fields;
  for (int i = 0; i < MODE_COUNT; ++i) {
    add_change(out, mode_items[i].name, mode_value_text(i, old.modes[i]), mode_value_text(i, now.modes[i]));
  }
  for (int f = 0; f < FUNCTION_COUNT; ++f) {
    char number[4];
    std::snprintf(number, sizeof number, "%02d ", f);
    add_change(out, number + std::string(function_names[f]), key_text(old.keys[f]), key_text(now.keys[f]));
  }
  for (int i = 0; i < COLOR_COUNT; ++i) {
    add_change(out, color_items[i], color_value_text(old.colors[i]), color_value_text(now.colors[i]));
  }
  // The one empty line a data file writes for no note is no note.
  auto note_of = [](const Snapshot& s) { return s.note == "\n" ? std::string() : s.note; };
  const std::string notes = unified_diff(lines_of(note_of(old)), lines_of(note_of(now)));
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
  auto add = [&list](const char* kind, int number, const char* name, const std::string& from, const std::string& to) {
    if (from != to) {
      list.push_back({{"kind", kind}, {"number", number}, {"name", json_utf8(name)}, {"old", json_utf8(from)},
                      {"new", json_utf8(to)}});
    }
  };
  for (int i = 0; i < MODE_COUNT; ++i) {
    add("setting", i, mode_items[i].name, mode_value_text(i, old.modes[i]), mode_value_text(i, now.modes[i]));
  }
  for (int f = 0; f < FUNCTION_COUNT; ++f) add("function", f, function_names[f], key_text(old.keys[f]), key_text(now.keys[f]));
  for (int i = 0; i < COLOR_COUNT; ++i) {
    add("color", i, color_items[i], color_value_text(old.colors[i]), color_value_text(now.colors[i]));
  }
  Json object;
  object["file1"] = a.standard ? std::string("-") : json_utf8(a.sjis);
  object["file2"] = b.standard ? std::string("-") : json_utf8(b.sjis);
  object["changes"] = list;
  // The notes' lines as the locale shows them are not the JSON's: the
  // diff is made again from the Shift-JIS.
  auto note_of = [](const Snapshot& s) { return s.note == "\n" ? std::string() : s.note; };
  const std::string notes = unified_diff(lines_of(note_of(old)), lines_of(note_of(now)));
  object["note_diff"] = changes.notes.empty() ? Json(nullptr) : Json(json_utf8(notes));
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

int diff_command(const CliPath& a, const CliPath& b, const DiffOptions& options) {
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
  if (options.quiet) {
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
  return print_changes(changes);
}
