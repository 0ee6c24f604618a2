#include "cli/cli_json.h"

#include <nlohmann/json.hpp>

#include "cli/cli_output.h"
#include "custom/custom_data.h"
#include "custom/name_tables.h"
#include "sysfile/driver_versions.h"
#include "text/sjis.h"
#include "text/sjis_codec.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr uint32_t kReplacement = 0xFFFD;

Json settings() {
  Json out = Json::array();
  for (int i = 0; i < MODE_COUNT; ++i) {
    const uint8_t value = custom_data.modes[i];
    const ModeOption* option = mode_option_for(i, value);
    out.push_back({{"name", json_utf8(mode_items[i].name)},
                   {"value", value},
                   {"value_name", option ? Json(json_utf8(option->name)) : Json(nullptr)}});
  }
  return out;
}

Json modifiers(KeyCode key) {
  Json out = Json::array();
  if (key & MOD_SHIFT) out.push_back("SHIFT");
  if (key & MOD_GRPH) out.push_back("GRPH");
  if (key & MOD_CTRL) out.push_back("CTRL");
  return out;
}

Json functions() {
  Json out = Json::array();
  for (int f = 0; f < FUNCTION_COUNT; ++f) {
    const KeyCode key = custom_data.keys[f];
    const bool has_base = (key & 0xFF) != 0 && (key & 0xFF) < BASE_KEY_COUNT;
    out.push_back({{"number", f},
                   {"name", json_utf8(function_names[f])},
                   {"key", json_utf8(key_field_text(key))},
                   {"modifiers", modifiers(key)},
                   {"base_key", has_base ? Json(json_utf8(key_name(key))) : Json(nullptr)}});
  }
  return out;
}

Json colors() {
  Json out = Json::array();
  for (int i = 0; i < COLOR_COUNT; ++i) {
    const TextAttr value = custom_data.colors[i];
    const int16_t colour = color_index_for(value);
    out.push_back({{"name", json_utf8(color_items[i])},
                   {"attribute", value},
                   {"color", colour >= 0 ? Json(json_utf8(color_names[colour].name)) : Json(nullptr)},
                   {"reverse", (value & ATTR_BIT_REVERSE) != 0},
                   {"underline", (value & ATTR_BIT_UNDERLINE) != 0}});
  }
  return out;
}

}  // namespace

std::string json_utf8(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto b = static_cast<uint8_t>(sjis[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);  // controls too: the JSON writer escapes them
      continue;
    }
    uint32_t c = 0;
    if (is_lead_byte(b) && i + 1 < sjis.size()) {
      c = sjis_to_unicode(static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(sjis[i + 1])));
      if (c != 0) ++i;
    } else if (!is_lead_byte(b)) {
      c = sjis_to_unicode(b);
    }
    append_utf8(out, c != 0 ? c : kReplacement);
  }
  return out;
}

void print_show_json(const CliPath& file, const LoadedSource& source, const std::string& data_version) {
  Json object;
  object["file"] = file.standard ? std::string("-") : json_utf8(file.sjis);
  if (source.is_driver) {
    object["kind"] = "driver";
    object["build"] = json_utf8(driver_versions[source.version].display_name);
  } else {
    object["kind"] = "data";
    object["version"] = json_utf8(data_version);
    object["encoding"] = source.utf8 ? "UTF-8" : "Shift-JIS";
  }
  object["settings"] = settings();
  object["functions"] = functions();
  object["colors"] = colors();
  // Replaced, not refused: every string is UTF-8 already, and nothing may throw.
  std::string head = object.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The note last, written from where it is held as it is converted.
  head.pop_back();
  if (source.is_driver) {
    print_locale(head + ",\"note\":null}\n");
    return;
  }
  print_locale(head + ",\"note\":\"");
  const NoteText& note = custom_data.note;
  print_json_string_body(std::string_view(note.text, note.length));
  print_locale("\"}\n");
}

void print_json_string_body(std::string_view sjis) {
  // As the JSON writer escapes a string: the quote, the backslash and the
  // controls below 0x20, their short forms where JSON has them.
  constexpr size_t kPiece = 64 * 1024;
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(kPiece + 16);
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto b = static_cast<uint8_t>(sjis[i]);
    if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') {
      out += static_cast<char>(b);
    } else if (b < 0x80) {
      out += '\\';
      switch (b) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '\b': out += 'b'; break;
        case '\f': out += 'f'; break;
        case '\n': out += 'n'; break;
        case '\r': out += 'r'; break;
        case '\t': out += 't'; break;
        default:
          out += "u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
      }
    } else {
      uint32_t c = 0;
      if (is_lead_byte(b) && i + 1 < sjis.size()) {
        c = sjis_to_unicode(static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(sjis[i + 1])));
        if (c != 0) ++i;
      } else if (!is_lead_byte(b)) {
        c = sjis_to_unicode(b);
      }
      append_utf8(out, c != 0 ? c : kReplacement);
    }
    if (out.size() >= kPiece) {
      print_locale(out);
      out.clear();
    }
  }
  print_locale(out);
}

std::string image_json(const CliPath& file, const std::string& container,
                       const std::vector<ListedPartition>& partitions) {
  std::string image = file.sjis;
  if (image.size() >= 2 && image.compare(image.size() - 2, 2, "::") == 0) image.resize(image.size() - 2);
  Json listed = Json::array();
  for (const ListedPartition& p : partitions) {
    Json files = Json::array();
    for (const ListedImageFile& f : p.files) {
      Json one;
      one["file"] = json_utf8(image + "::" + f.inner);
      if (!f.damage.empty()) {
        one["kind"] = "damaged";
        one["reason"] = f.damage;
      } else if (f.build >= 0) {
        one["kind"] = "driver";
        one["build"] = json_utf8(driver_versions[f.build].display_name);
        Json loads = Json::array();
        for (const DriverLoad& l : f.loaded_by) {
          loads.push_back({{"file", json_utf8(l.file)},
                           {"line", l.line},
                           {"menu", l.in_menu ? Json(json_utf8(l.menu)) : Json(nullptr)},
                           {"ask", l.ask}});
        }
        one["loaded_by"] = loads;
      } else {
        one["kind"] = "data";
        one["version"] = json_utf8(f.version);
      }
      files.push_back(one);
    }
    listed.push_back({{"drive", p.letter ? Json(std::string{p.letter, ':'}) : Json(nullptr)},
                      {"file_system", p.file_system},
                      {"offset", p.offset},
                      {"size", p.size},
                      {"label", p.label.empty() ? Json(nullptr) : Json(json_utf8(p.label))},
                      {"system", p.partition ? Json(p.system) : Json(nullptr)},
                      {"active", p.partition ? Json(p.active) : Json(nullptr)},
                      {"no_letter", p.no_letter.empty() ? Json(nullptr) : Json(p.no_letter)},
                      {"damaged", p.damage.empty() ? Json(nullptr) : Json(p.damage)},
                      {"files", files}});
  }
  Json object;
  object["file"] = json_utf8(file.sjis);
  object["kind"] = "image";
  object["container"] = container;
  object["partitions"] = listed;
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}
