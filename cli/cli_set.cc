#include "cli/cli_set.h"

#include <nlohmann/json.hpp>

#include "cli/cli_json.h"
#include "cli/cli_source.h"
#include "cli/cli_text.h"
#include "custom/custom_data.h"
#include "custom/key_rules.h"
#include "custom/name_tables.h"
#include "image/image_file.h"
#include "terminal/term_locale.h"

#define N_(text) text

namespace {

// The key picker's refusals in English; their translations are the
// picker's own words.
const char* refusal_text(KeyRefusal refusal) {
  switch (refusal) {
    case KeyRefusal::function_key_for_00_06: return translated(N_("functions 00 to 06 cannot take this key (F1 to F10)"));
    case KeyRefusal::no_ctrl: return translated(N_("this key cannot be combined with CTRL (ESC, XFER)"));
    case KeyRefusal::no_grph: return translated(N_("this key cannot be combined with GRPH (F1 to VF5)"));
    case KeyRefusal::no_ctrl_or_grph:
      return translated(N_("this key cannot be combined with CTRL or GRPH (HOME)"));
    case KeyRefusal::ctrl_only: return translated(N_("this key can only be used with CTRL (@ to _)"));
    case KeyRefusal::too_many_base_keys: return translated(N_("no more base keys can be set (32 at most)"));
    default: return "";
  }
}

std::string sjis_of(const std::string& given, bool* ok) {
  std::string sjis;
  *ok = sjis_from_locale(cli_locale.charset, given, &sjis);
  return sjis;
}

// "NAME" of a get, or the NAME of a "NAME=VALUE": CLI_OK, or a usage error
// reported.
int parse_name(const std::string& given, const std::string& name, Field* field) {
  bool ok;
  const std::string sjis = sjis_of(name, &ok);
  const FieldLookup found = ok ? find_field(sjis, field) : FIELD_UNKNOWN;
  if (found == FIELD_AMBIGUOUS) {
    return usage_error(in_locale(translated(N_("a setting and a colour have this name; give mode.N or color.N: "))) +
                       shown(given));
  }
  if (found != FIELD_FOUND) return usage_error(in_locale(translated(N_("no setting, function or colour: "))) + shown(given));
  return CLI_OK;
}

// Applies the changes to custom_data in order, the key rules checked
// against the keys as the changes before left them. CLI_OK, or
// CLI_REFUSED reported.
int apply_changes(const CliPath& target, const std::vector<FieldChange>& changes) {
  for (const FieldChange& change : changes) {
    if (change.field.kind == FIELD_KEY && change.value != 0 && change.value != field_value(change.field)) {
      const KeyRefusal refusal = key_refusal(custom_data.keys, change.field.index, change.value);
      if (refusal != KeyRefusal::none) {
        report_line(target.name + ": " + shown(change.given) + ": " + in_locale(refusal_text(refusal)));
        return CLI_REFUSED;
      }
    }
    set_field_value(change.field, change.value);
  }
  return CLI_OK;
}

int set_one(const CliPath& target, const std::vector<FieldChange>& changes, const WriteOptions& options) {
  reset_defaults();
  LoadedSource loaded;
  int status = load_source(target, &loaded, nullptr, !options.lenient);
  if (status == CLI_OK) status = apply_changes(target, changes);
  if (status == CLI_OK) {
    WriteOptions into = options;
    into.force = true;  // the data file that was read is the one to replace
    status = write_customization(target, into);
  }
  discard_note();
  return status;
}

}  // namespace

int parse_changes(const std::vector<std::string>& given, std::vector<FieldChange>* changes) {
  for (const std::string& one : given) {
    const size_t equals = one.find('=');
    if (equals == std::string::npos) {
      return usage_error(in_locale(translated(N_("NAME=VALUE expected: "))) + shown(one));
    }
    FieldChange change{one, {}, 0};
    if (const int status = parse_name(one, one.substr(0, equals), &change.field); status != CLI_OK) return status;
    bool ok;
    const std::string value = sjis_of(one.substr(equals + 1), &ok);
    if (!ok || !parse_field_value(change.field, value, &change.value)) {
      return usage_error(in_locale(translated(N_("not a value of this setting, function or colour: "))) + shown(one));
    }
    changes->push_back(change);
  }
  return CLI_OK;
}

int set_command(const std::vector<CliPath>& targets, const std::vector<FieldChange>& changes,
                const WriteOptions& given) {
  WriteOptions options = given;
  options.heading = targets.size() > 1;
  int worst = CLI_OK;
  for (const CliPath& target : targets) {
    // The image read is the one written, held from the first look on.
    begin_image_session(target.standard ? nullptr : target.sjis.c_str());
    const int one = report_target(target, set_one(target, changes, options), options);
    if (one > worst) worst = one;
    if (one == PIPE_CLOSED_STATUS) break;
  }
  return worst;
}

int get_command(const CliPath& file, const std::vector<std::string>& names, bool json) {
  std::vector<Field> fields;
  for (const std::string& name : names) {
    Field field;
    if (const int status = parse_name(name, name, &field); status != CLI_OK) return status;
    fields.push_back(field);
  }
  LoadedSource loaded;
  const int status = load_source(file, &loaded);
  discard_note();
  if (status != CLI_OK) return status;
  if (json) {
    nlohmann::ordered_json object;
    object["file"] = file.standard ? std::string("-") : json_utf8(file.sjis);
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    for (size_t i = 0; i < fields.size(); ++i) {
      bool ok;
      values.push_back({{"name", json_utf8(sjis_of(names[i], &ok))}, {"value", json_utf8(field_value_text(fields[i]))}});
    }
    object["fields"] = values;
    print_locale(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
  } else {
    std::string out;
    for (const Field& field : fields) out += field_value_text(field) + "\n";
    print_sjis(out);
  }
  return finish_output(CLI_OK);
}
