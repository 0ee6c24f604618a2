#include "cli/cli_convert.h"

#include <cerrno>
#include <new>

#include <nlohmann/json.hpp>

#include "cli/cli_backup.h"
#include "cli/cli_diff.h"
#include "cli/cli_image.h"
#include "cli/cli_json.h"
#include "cli/cli_show.h"
#include "cli/cli_source.h"
#include "datafile/data_probe.h"
#include "datafile/data_reader.h"
#include "datafile/data_writer.h"
#include "dos/dos_error.h"
#include "files/dos_file.h"
#include "image/image_file.h"
#include "dos/dos_stream.h"
#include "sysfile/driver_versions.h"
#include "sysfile/driver_writer.h"

namespace {

// A file that may be written but not read is there all the same, and
// writing would replace it unseen.
bool unreadable_file_there(const char* path) {
  const int handle = dos_open(path, OpenMode::write);
  if (handle < 0) return false;
  dos_close(handle);
  return true;
}

// A driver is never made, only patched: a new name that ends in ".DRV" is
// a driver that is missing (a disk not mounted, a mistyped directory), not
// a data file to create.
bool names_a_driver(const std::string& given) {
  const size_t slash = given.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
  if (name.size() <= 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return end == ".DRV";
}

int write_driver(const CliPath& target, int16_t version) {
  dos_clear_error();
  switch (store_driver_data(target.sjis.c_str(), version)) {
    case DRIVER_OK:
      return CLI_OK;
    case DRIVER_TOO_MANY_KEYS:
      return fail(target, TEXT_TOO_MANY_KEYS, CLI_WRITE_FAILED);
    case DRIVER_UNKNOWN:  // another file took its place meanwhile
      return fail(target, TEXT_NOT_SYSTEM_FILE, CLI_WRONG_KIND);
    default:
      return fail(target, TEXT_WRITE_FAILED, CLI_WRITE_FAILED, too_short_reason(version));
  }
}

constexpr int kProbeAgain = -1;

// What a write into target would change: its customization now (the
// standard settings for a file not there yet, or a stream) against
// custom_data. custom_data stays as it is.
int dry_run(const CliPath& target, bool there, bool heading) {
  // Several files are headed as show heads them.
  if (heading) {
    print_locale(std::string(shown_any ? "\n" : "") + "==> " + target.name + " <==\n");
    shown_any = true;
  }
  const Snapshot now = record_snapshot();
  Snapshot old;
  if (there) {
    reset_defaults();
    LoadedSource loaded;
    const int status = load_source(target, &loaded);
    old = take_snapshot();
    if (!restore_snapshot(now)) return fail_without_memory(target, TEXT_READ_FAILED, CLI_READ_FAILED);
    if (status != CLI_OK) return status;
  } else {
    const Snapshot kept = take_snapshot();
    reset_defaults();
    old = take_snapshot();
    if (!restore_snapshot(kept)) return fail_without_memory(target, TEXT_READ_FAILED, CLI_READ_FAILED);
    // A new file is a change, even of the standard settings.
    const Changes changes = snapshot_changes(old, now, target.name, target.name);
    const int printed = print_changes(changes);
    return printed == CLI_OK ? CLI_DIFFERENT : printed;
  }
  return print_changes(snapshot_changes(old, now, target.name, target.name));
}

// The file a data file's note is read from again as it is written, so
// that a large note is never held whole; none when it is in custom_data.
struct NoteFrom {
  const CliPath* path;
  DataSource* source;
};

// A write that failed because the source could not be read again is the
// source's failure.
int write_failure(const CliPath& target, NoteFrom from) {
  if (data_source_read_failed(from.source)) return fail(*from.path, TEXT_READ_FAILED, CLI_READ_FAILED);
  if (dos_extended_error() == EPIPE) return PIPE_CLOSED_STATUS;  // quietly, as cat ends
  return fail(target, TEXT_WRITE_FAILED, CLI_WRITE_FAILED);
}

// Standard output, or a FIFO: written straight, as a stream takes it.
int write_stream(const CliPath& target, const char* path, NoteFrom from) {
  dos_clear_error();
  if (write_data_stream(path, from.source) != DATA_OK) return write_failure(target, from);
  return CLI_OK;
}

// The names of standard output are standard output, whatever it is.
bool names_standard_output(const std::string& given) {
  return given == "/dev/stdout" || given == "/dev/fd/1" || given == "/proc/self/fd/1";
}

int write_data(const CliPath& target, DataTarget kind, NoteFrom from) {
  dos_clear_error();
  switch (write_data_file(target.sjis.c_str(), kind, from.source)) {
    case DATA_OK:
      return CLI_OK;
    case DATA_NAME_TAKEN:
      return kProbeAgain;
    case PROBE_OTHER_FILE:
      return fail(target, TEXT_NOT_DRIVER_OR_DATA, CLI_WRONG_KIND);
    default:
      return write_failure(target, from);
  }
}

// The menu's checks: a driver of a known build is patched; a data file is
// replaced only when the user says so; anything else that is there is left
// alone; a new name is a new data file.
int write_once(const CliPath& given, const WriteOptions& options, NoteFrom from) {
  const bool force = options.force;
  dos_clear_error();  // no reason of the source's
  if (!given.nameable) return fail(given, TEXT_PATH_NOT_SJIS, CLI_NOT_FOUND);
  if (given.standard || names_standard_output(given.given)) {
    return options.dry_run ? dry_run(given, false, options.heading) : write_stream(given, nullptr, from);
  }
  dos_clear_error();
  // A device (/dev/null, a terminal) takes the data file as a stream does.
  if (dos_names_stream(given.sjis.c_str()) || dos_names_device(given.sjis.c_str())) {
    return options.dry_run ? dry_run(given, false, options.heading) : write_stream(given, given.sjis.c_str(), from);
  }
  CliPath target = given;
  // A disk image named alone: the copy of the driver that boots. The image
  // is looked at first, so that it is read once; no image is a driver.
  int16_t version = DRIVER_UNKNOWN;
  if (const int status = image_driver(given, &target, &version, true); status != CLI_OK) return status;
  const bool named = target.sjis == given.sjis;
  if (named && version == DRIVER_UNKNOWN) version = identify_driver(given.sjis.c_str());
  const char* path = target.sjis.c_str();
  // A driver takes the settings, which a stream gives only once read.
  if (version >= 0 && finish_data_source(from.source) == DATA_FAILED) {
    return fail(*from.path, TEXT_READ_FAILED, CLI_READ_FAILED);
  }
  if (version >= 0) {
    if (options.dry_run) return dry_run(target, true, options.heading);
    if (options.backup) {
      if (const int kept = keep_backup(target); kept != CLI_OK) return kept;
    }
    const int status = write_driver(target, version);
    // A copy named as IMAGE::PATH is written even where nothing boots it.
    if (status == CLI_OK && named) warn_when_not_loaded(target);
    return status;
  }
  if (version == DRIVER_FILE_FAILED) return fail_target_unread(target);
  const int16_t probe = probe_data_file(path);
  if (probe == DATA_FAILED) return fail_target_unread(target);
  if (probe == PROBE_DATA_FILE) {
    if (!force) return fail(target, TEXT_DATA_FILE_EXISTS, CLI_EXISTS);
    if (options.dry_run) return dry_run(target, true, options.heading);
    if (options.backup) {
      if (const int kept = keep_backup(target); kept != CLI_OK) return kept;
    }
    return write_data(target, DataTarget::data_file, from);
  }
  if (probe == PROBE_OTHER_FILE || version == DRIVER_UNKNOWN) {
    return fail(target, TEXT_NOT_DRIVER_OR_DATA, CLI_WRONG_KIND);
  }
  if (unreadable_file_there(path)) {
    // A file that another writer made since the probes reads now: it is
    // looked at again.
    if (const int handle = dos_open(path, OpenMode::read); handle >= 0) {
      dos_close(handle);
      return kProbeAgain;
    }
    return fail(target, TEXT_READ_FAILED, CLI_READ_FAILED);
  }
  if (names_a_driver(target.given)) return fail(target, TEXT_SYSTEM_FILE_NOT_FOUND, CLI_NOT_FOUND);
  return options.dry_run ? dry_run(target, false, options.heading) : write_data(target, DataTarget::new_file, from);
}

// A file that appeared at the name while it was written is looked at again,
// as if it had been there from the start.
int write_target(const CliPath& target, const WriteOptions& options, NoteFrom from) {
  for (int probes = 0; probes < 3; ++probes) {
    const int status = write_once(target, options, from);
    if (status != kProbeAgain) return status;
  }
  return fail(target, TEXT_WRITE_FAILED, CLI_WRITE_FAILED);
}

}  // namespace

int write_customization(const CliPath& target, const WriteOptions& options, const CliPath* note_path,
                        DataSource* note_from) {
  try {
    return write_target(target, options, NoteFrom{note_path ? note_path : &target, note_from});
  } catch (const std::bad_alloc&) {
    return fail_without_memory(target, TEXT_WRITE_FAILED, CLI_WRITE_FAILED);
  }
}

int report_target(const CliPath& target, int status, const WriteOptions& options) {
  if (options.json) {
    nlohmann::ordered_json object;
    object["file"] = target.standard ? std::string("-") : json_utf8(target.sjis);
    object["status"] = status;
    print_locale(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
    const int printed = finish_output(status);
    return output_gone(printed) ? printed : status;
  }
  if (options.verbose && status == CLI_OK && !options.dry_run) report_line(target.name + ": " + in_locale(cli_text(TEXT_WRITTEN)));
  return status;
}

// Memory that runs out is a read failure of the source or a write failure
// of the target, whichever was under way.
int convert_command(const CliPath& source, const std::vector<CliPath>& targets, const WriteOptions& options) {
  return convert_command(source, targets.data(), targets.size(), options);
}

int convert_command(const CliPath& source, const CliPath* targets, size_t count, const WriteOptions& options) {
  LoadedSource loaded;
  // A data file's note goes from the source straight into the one target,
  // unless the two are one file, whose write would wait for the source's
  // own lock. A stream is no such file; for several targets, or to be
  // compared, the note is read once.
  DataSource* note_left = nullptr;
  bool one_file = count != 1 || options.dry_run ||
                  (source.standard ? !dos_standard_input_streams() : !source.nameable);
  for (size_t i = 0; i < count; ++i) {
    one_file = one_file || !targets[i].nameable ||
               (!source.standard && !dos_names_stream(source.sjis.c_str()) &&
                dos_same_host_file(source.sjis.c_str(), targets[i].sjis.c_str()));
  }
  int status;
  try {
    status = load_source(source, &loaded, one_file ? nullptr : &note_left, !options.lenient);
  } catch (const std::bad_alloc&) {
    status = fail_without_memory(source, TEXT_READ_FAILED, CLI_READ_FAILED);
  }
  if (status != CLI_OK) {
    close_data_source(note_left);
    discard_note();
    return status;
  }
  int worst = CLI_OK;
  WriteOptions each = options;
  each.heading = count > 1;
  for (size_t i = 0; i < count; ++i) {
    // Each image written is held from its first look to its write.
    if (count > 1) begin_image_session(targets[i].standard ? nullptr : targets[i].sjis.c_str());
    const int written = write_customization(targets[i], each, &source, note_left);
    int one;
    try {
      one = report_target(targets[i], written, options);
    } catch (const std::bad_alloc&) {
      one = written == CLI_OK ? fail_without_memory(targets[i], TEXT_WRITE_FAILED, CLI_WRITE_FAILED) : written;
    }
    if (one > worst) worst = one;
    if (one == PIPE_CLOSED_STATUS) break;
  }
  // A stream's faulty lines are known once it was read, as it was written.
  if (data_source_streams(note_left) && data_source_read_status(note_left) == DATA_SKIPPED_ERRORS) {
    report(source, read_errors_text(TEXT_READ_ERRORS));
  }
  close_data_source(note_left);
  discard_note();
  return worst;
}

int convert_command(const CliPath& source, const CliPath& target, bool force) {
  WriteOptions options;
  options.force = force;
  options.lenient = true;
  return convert_command(source, &target, 1, options);
}
