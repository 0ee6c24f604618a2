#include "cli/cli_fields.h"

#include <cstdlib>

#include "cli/cli_show.h"
#include "custom/custom_data.h"
#include "custom/name_tables.h"

namespace {

// "mode.N" and the like: the number after the prefix, within count.
bool numbered(const std::string& name, const char* prefix, int count, int16_t* index) {
  const std::string p = prefix;
  if (name.compare(0, p.size(), p) != 0 || name.size() == p.size() || name.size() > p.size() + 2) return false;
  int n = 0;
  for (size_t i = p.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    n = n * 10 + (name[i] - '0');
  }
  if (n >= count) return false;
  *index = static_cast<int16_t>(n);
  return true;
}

std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A base key by its name; letters in either case.
int16_t base_key_named(const std::string& name) {
  if (name.empty()) return -1;
  const int16_t exact = find_name(name.c_str(), base_key_names, BASE_KEY_COUNT);
  return exact >= 0 ? exact : find_name(ascii_upper(name).c_str(), base_key_names, BASE_KEY_COUNT);
}

bool parse_key(const std::string& text, uint16_t* value) {
  if (text.empty()) {
    *value = 0;
    return true;
  }
  int16_t base = base_key_named(text);
  KeyCode modifier = 0;
  if (base < 0) {
    static const struct {
      const char* mark;
      KeyCode modifier;
    } kMarks[] = {{"@", MOD_SHIFT}, {"&", MOD_GRPH}, {"^", MOD_CTRL},
                  {"SHIFT+", MOD_SHIFT}, {"GRPH+", MOD_GRPH}, {"CTRL+", MOD_CTRL},
                  {"SHIFT ", MOD_SHIFT}, {"GRPH ", MOD_GRPH}, {"CTRL ", MOD_CTRL}};
    const std::string upper = ascii_upper(text);
    for (const auto& m : kMarks) {
      const std::string mark = m.mark;
      if (upper.compare(0, mark.size(), mark) != 0) continue;
      base = base_key_named(text.substr(mark.size()));
      modifier = m.modifier;
      break;
    }
  }
  // A modifier needs a key to go with.
  if (base < 0 || (base == 0 && modifier != 0)) return false;
  *value = static_cast<KeyCode>(modifier | base);
  return true;
}

bool parse_color(const std::string& text, uint16_t* value) {
  size_t start = 0;
  bool first = true;
  TextAttr attr = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) {
      if (end == text.size()) break;
      continue;
    }
    if (first) {
      const int16_t colour = find_color_name(word.c_str());
      if (colour < 0) return false;
      attr = color_names[colour].value;
      first = false;
    } else if (word == ATTR_WORD_REVERSE) {
      attr |= ATTR_BIT_REVERSE;
    } else if (word == ATTR_WORD_UNDERLINE) {
      attr |= ATTR_BIT_UNDERLINE;
    } else {
      return false;
    }
  }
  if (first) return false;
  *value = attr;
  return true;
}

}  // namespace

FieldLookup find_field(const std::string& name, Field* field) {
  int16_t index;
  if (numbered(name, "mode.", MODE_COUNT, &index)) {
    *field = Field{FIELD_MODE, index};
    return FIELD_FOUND;
  }
  if (numbered(name, "key.", FUNCTION_COUNT, &index)) {
    *field = Field{FIELD_KEY, index};
    return FIELD_FOUND;
  }
  if (numbered(name, "color.", COLOR_COUNT, &index)) {
    *field = Field{FIELD_COLOR, index};
    return FIELD_FOUND;
  }
  int found = 0;
  if (const int16_t i = find_name(name.c_str(), mode_item_names, MODE_COUNT); i >= 0) {
    *field = Field{FIELD_MODE, i};
    ++found;
  }
  if (const int16_t i = find_name(name.c_str(), function_names, FUNCTION_COUNT); i >= 0) {
    *field = Field{FIELD_KEY, i};
    ++found;
  }
  if (const int16_t i = find_name(name.c_str(), color_items, COLOR_COUNT); i >= 0) {
    *field = Field{FIELD_COLOR, i};
    ++found;
  }
  if (found > 1) return FIELD_AMBIGUOUS;
  return found == 1 ? FIELD_FOUND : FIELD_UNKNOWN;
}

uint16_t field_value(Field field) {
  switch (field.kind) {
    case FIELD_MODE: return custom_data.modes[field.index];
    case FIELD_KEY: return custom_data.keys[field.index];
    default: return custom_data.colors[field.index];
  }
}

void set_field_value(Field field, uint16_t value) {
  switch (field.kind) {
    case FIELD_MODE: custom_data.modes[field.index] = static_cast<uint8_t>(value); break;
    case FIELD_KEY: custom_data.keys[field.index] = value; break;
    default: custom_data.colors[field.index] = static_cast<TextAttr>(value); break;
  }
}

std::string field_value_text(Field field) {
  switch (field.kind) {
    case FIELD_MODE: return mode_value_text(field.index, custom_data.modes[field.index]);
    case FIELD_KEY: return key_field_text(custom_data.keys[field.index]);
    default: return color_value_text(custom_data.colors[field.index]);
  }
}

bool parse_field_value(Field field, const std::string& text, uint16_t* value) {
  switch (field.kind) {
    case FIELD_MODE: {
      const int16_t option = find_mode_option(field.index, text.c_str());
      if (option < 0) return false;
      *value = mode_items[field.index].options[option].value;
      return true;
    }
    case FIELD_KEY:
      return parse_key(text, value);
    default:
      return parse_color(text, value);
  }
}
