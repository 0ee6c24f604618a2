#include "cli/cli.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/cli_check.h"
#include "cli/cli_convert.h"
#include "cli/cli_diff.h"
#include "cli/cli_output.h"
#include "cli/cli_set.h"
#include "cli/cli_show.h"
#include "custom/custom_data.h"
#include "custom/program_id.h"
#include "datafile/data_probe.h"
#include "cli/cli_text.h"
#include "cli/command_line.h"
#include "dos/dos_error.h"
#include "dos/dos_path.h"
#include "dos/journal.h"
#include "image/image_file.h"

namespace {

constexpr const char* kCommands[] = {"show", "convert", "check", "diff", "set", "get"};

bool is_command(const std::string& arg) {
  for (const char* c : kCommands) {
    if (arg == c) return true;
  }
  return false;
}

bool is_help(const std::string& arg) { return arg == "--help" || arg == "-h"; }
bool is_version(const std::string& arg) { return arg == "--version" || arg == "-V"; }

int print_help() {
  print_sjis(cli_text(TEXT_HELP));
  return finish_output(CLI_OK);
}

int print_version() {
  char line[128];
  std::snprintf(line, sizeof line, "%s Version %s.%s\n", program_name, program_version, program_revision);
  std::string text = line;
  char header[64];
  std::snprintf(header, sizeof header, "[%s %s.%s]", program_name, program_version, program_revision);
  char prefix[64];
  header_prefix(prefix, sizeof prefix);
  std::snprintf(line, sizeof line, cli_text(TEXT_VERSION_DATA), header, prefix);
  text += line;
  text += cli_text(TEXT_LICENSE);
  print_sjis(text);
  return finish_output(CLI_OK);
}

int wrong_count(const std::string& command) {
  char text[128];
  std::snprintf(text, sizeof text, cli_text(TEXT_ARGUMENT_COUNT), command.c_str());
  return usage_error(in_locale(text));
}

}  // namespace

bool names_file_for_screens(int argc, const char* const* argv) {
  if (argc != 2) return false;
  const std::string given = argv[1];
  if (given.empty() || given[0] == '-' || is_command(given)) return false;
  return given.find("::") != std::string::npos || host_entry_exists(argv[1]);
}

bool file_for_screens(const char* given, std::string* sjis) {
  return sjis_from_locale(charset_in_use(), given, sjis);
}

namespace {

int run_command(int argc, const char* const* argv) {
  cli_locale = locale_text();
  ignore_write_signals();
  prefer_exact_host_paths();

  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage_error(in_locale(cli_text(TEXT_NO_COMMAND)));
  const std::string command = args[0];
  if (is_help(command)) return args.size() == 1 ? print_help() : wrong_count(command);
  if (is_version(command)) return args.size() == 1 ? print_version() : wrong_count(command);
  if (!is_command(command)) {
    const CliText text = !command.empty() && command[0] == '-' ? TEXT_UNKNOWN_OPTION : TEXT_UNKNOWN_COMMAND;
    return usage_error(in_locale(cli_text(text)) + shown(command));
  }

  // Options may stand anywhere among the operands; "--" ends them.
  std::vector<std::string> operands;
  bool json = false;
  bool options_end = false;
  size_t before_end = std::string::npos;  // operands before "--"
  WriteOptions write;
  DiffOptions diff;
  const bool writes = command == "convert" || command == "set";
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_end || a.size() < 2 || a[0] != '-') {  // "-" is a file: standard input or output
      operands.push_back(a);
    } else if (a == "--") {
      options_end = true;
      before_end = operands.size();
    } else if (is_help(a)) {
      return print_help();
    } else if (command == "convert" && (a == "--force" || a == "-f")) {
      write.force = true;
    } else if (writes && a == "--while-open") {
      allow_writing_while_open(true);
    } else if (writes && a == "--in-place-with-links") {
      allow_in_place_with_links(true);
    } else if (writes && (a == "--dry-run" || a == "-n")) {
      write.dry_run = true;
    } else if (writes && a == "--backup") {
      write.backup = true;
    } else if (writes && a == "--lenient") {
      write.lenient = true;
    } else if (writes && (a == "--verbose" || a == "-v")) {
      write.verbose = true;
    } else if (command == "diff" && (a == "-q" || a == "--brief")) {
      diff.quiet = true;
    } else if ((command == "show" || command == "get" || command == "diff" || command == "check" || writes) &&
               a == "--json") {
      diff.json = true;
      json = true;
      write.json = true;
    } else {
      return usage_error(in_locale(cli_text(TEXT_UNKNOWN_OPTION)) + shown(a));
    }
  }

  int standard = 0;
  for (const std::string& operand : operands) standard += operand == "-";
  if (standard > 1) return usage_error(in_locale(cli_text(TEXT_STANDARD_ONCE)));

  reset_defaults();
  if (command == "diff") {
    if (operands.size() != 2) return wrong_count(command);
    const ImageSession session;
    return diff_command(cli_path(operands[0].c_str()), cli_path(operands[1].c_str()), diff);
  }
  if (command == "convert") {
    if (operands.size() < 2) return wrong_count(command);
    std::vector<CliPath> targets;
    for (size_t i = 1; i < operands.size(); ++i) targets.push_back(cli_path(operands[i].c_str(), true));
    // One target's image is held for writing from the first read on.
    const bool one = targets.size() == 1 && !targets[0].standard;
    const ImageSession session(one ? targets[0].sjis.c_str() : nullptr);
    return convert_command(cli_path(operands[0].c_str()), targets, write);
  }
  if (command == "get") {
    if (operands.size() < 2) return wrong_count(command);
    const ImageSession session;
    return get_command(cli_path(operands[0].c_str()),
                       std::vector<std::string>(operands.begin() + 1, operands.end()), json);
  }
  if (command == "set") {
    // TARGET... -- NAME=VALUE..., or one TARGET and its changes.
    const size_t target_count = before_end == std::string::npos ? 1 : before_end;
    if (target_count == 0 || operands.size() <= target_count) return wrong_count(command);
    std::vector<FieldChange> changes;
    const int parsed =
        parse_changes(std::vector<std::string>(operands.begin() + static_cast<long>(target_count), operands.end()),
                      &changes);
    if (parsed != CLI_OK) return parsed;
    std::vector<CliPath> targets;
    for (size_t i = 0; i < target_count; ++i) targets.push_back(cli_path(operands[i].c_str(), true));
    const ImageSession session;  // one for each target in turn
    return set_command(targets, changes, write);
  }
  // Each file in turn, whatever became of those before; the status is the
  // worst.
  if (operands.empty()) return wrong_count(command);
  const ImageSession session;
  ShowOptions show;
  show.heading = operands.size() > 1;
  show.json = json;
  int status = CLI_OK;
  for (const std::string& operand : operands) {
    reset_defaults();
    const CliPath file = cli_path(operand.c_str());
    int one;
    // Memory that runs out while a file is read and shown is a read failure.
    try {
      one = command == "show" ? show_command(file, show) : check_command(file, json);
    } catch (const std::bad_alloc&) {
      discard_note();
      one = fail_without_memory(file, TEXT_READ_FAILED, CLI_READ_FAILED);
    }
    if (one > status) status = one;
    if (output_gone(one)) break;  // standard output is gone: nothing more can be said
  }
  return status;
}

}  // namespace

int run_command_line(int argc, const char* const* argv) {
  const int status = run_command(argc, argv);
  // A journal rolled back whose folder takes no change any more: the file
  // is whole, and the command has gone on; the user is told once.
  for (const std::string& journal : take_unremoved_journals()) {
    report_line(shown(journal) + ": " + in_locale(translated(N_("rolled back, but the journal cannot be removed"))));
  }
  return status;
}
