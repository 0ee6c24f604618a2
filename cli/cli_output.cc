#include "cli/cli_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli/cli_text.h"
#include "dos/dos_error.h"
#include "dos/journal.h"
#include "image/image_file.h"
#include "terminal/term_locale.h"
#include "text/sjis.h"

LocaleText cli_locale{TermCharset::utf8};

CliPath cli_path(const char* given, bool written) {
  CliPath path{given, {}, {}, false, false};
  path.standard = path.given == "-";
  path.nameable = sjis_from_locale(cli_locale.charset, path.given, &path.sjis);
  path.name = path.standard ? in_locale(cli_text(written ? TEXT_STANDARD_OUTPUT : TEXT_STANDARD_INPUT))
                            : shown(path.given);
  return path;
}

std::string in_locale(const std::string& sjis_text) { return locale_from_sjis(cli_locale.charset, sjis_text); }

std::string shown(const std::string& given) { return printable(cli_locale.charset, given); }

void report_line(const std::string& text) {
  const std::string line = "kanatune: " + text + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void report(const CliPath& path, const std::string& sjis_text, const std::string& reason) {
  std::string text = sjis_text;
  // A sentence's full stop goes where the reason follows it.
  const std::string full_stop = "。"_sj;
  if (!reason.empty() && text.size() >= full_stop.size() &&
      text.compare(text.size() - full_stop.size(), full_stop.size(), full_stop) == 0) {
    text.resize(text.size() - full_stop.size());
  }
  std::string line = path.name + ": " + in_locale(text);
  if (!reason.empty()) line += ": " + reason;
  report_line(line);
}

void report(const CliPath& path, CliText text) { report(path, cli_text(text)); }

std::string file_error_reason() {
  const int code = dos_extended_error();
  if (code == 0) return {};
  if (code == DOS_ERROR_NOT_A_FILE) return in_locale(cli_text(TEXT_NOT_A_FILE));
  if (code == DOS_ERROR_READ_ONLY) return in_locale(cli_text(TEXT_READ_ONLY));
  if (code == DOS_ERROR_BUSY) return in_locale(cli_text(TEXT_FILE_BUSY));
  if (code == DOS_ERROR_JOURNAL) {
    const JournalKept& kept = journal_kept();
    if (kept.trouble == JournalTrouble::none) return in_locale(cli_text(TEXT_JOURNAL_KEPT));
    std::string why = in_locale(translated(journal_trouble_text(kept.trouble)));
    if (!kept.path.empty()) why += ": " + shown(kept.path);
    if (!kept.owner.empty()) why += " (" + in_locale(translated(N_("owned by"))) + " " + shown(kept.owner) + ")";
    return why;
  }
  if (code == DOS_ERROR_LINKS) {
    return in_locale(translated(N_("the file has other names (hard links), and its file system keeps no mark "
                                   "of a journal; --in-place-with-links writes it all the same")));
  }
  if (code == DOS_ERROR_REASON) {
    if (image_failure() == ImageFailure::in_use) return in_locale(cli_text(TEXT_IMAGE_IN_USE));
    const char* reason = dos_error_reason();
    if (!reason || !*reason) return {};
    const std::string where = image_failure_where();
    return in_locale(translated(reason)) + (where.empty() ? "" : " (" + where + ")");
  }
  return shown(system_reason(code));
}

int fail(const CliPath& path, CliText text, int status, const std::string& reason) {
  std::string why = reason;
  if (why.empty() && (status == CLI_NOT_FOUND || status == CLI_READ_FAILED || status == CLI_WRITE_FAILED)) {
    why = file_error_reason();
  }
  report(path, cli_text(text), why);
  return status;
}

int fail_target_unread(const CliPath& path) {
  if (dos_extended_error() == DOS_ERROR_BUSY) return fail(path, TEXT_WRITE_FAILED, CLI_WRITE_FAILED);
  return fail(path, TEXT_READ_FAILED, CLI_READ_FAILED);
}

int fail_without_memory(const CliPath& path, CliText text, int status) {
  try {
    return fail(path, text, status);
  } catch (const std::bad_alloc&) {
    // The path as given and the English text: nothing to convert.
    std::fputs("kanatune: ", stderr);
    std::fputs(path.given.c_str(), stderr);
    std::fputs(": ", stderr);
    std::fputs(cli_text_english(text), stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
    return status;
  }
}

int usage_error(const std::string& text) {
  report_line(text + " " + in_locale(cli_text(TEXT_SEE_HELP)));
  return CLI_USAGE;
}

void print_sjis(std::string_view sjis_text) {
  // Pieces of 64 KiB: large writes, and little memory besides the text.
  constexpr size_t kPiece = 64 * 1024;
  std::string out;
  while (!sjis_text.empty()) {
    const size_t piece = sjis_text.size() < kPiece ? sjis_text.size() : kPiece;
    out.clear();
    const size_t taken =
        locale_from_sjis_part(cli_locale.charset, sjis_text.substr(0, piece), piece == sjis_text.size(), out);
    print_locale(out);
    sjis_text.remove_prefix(taken);
  }
}

namespace {

// Why standard output first failed, taken at the failing call: a later
// flush with nothing left to write says nothing.
int output_error = 0;

}  // namespace

void clear_output_error() { output_error = 0; }

void print_locale(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && output_error == 0) {
    output_error = errno != 0 ? errno : EIO;
  }
}

int finish_output(int status) {
  errno = 0;
  if (std::fflush(stdout) != 0 && output_error == 0) output_error = errno != 0 ? errno : EIO;
  if (output_error == 0 && !std::ferror(stdout)) return status;
  return output_failed(output_error);
}

int output_failed(int reason) {
  // A reader that has gone ends the command quietly, as it ends cat.
  if (reason == EPIPE) return PIPE_CLOSED_STATUS;
  report(cli_path("-", true), cli_text(TEXT_WRITE_FAILED), reason > 0 ? shown(system_reason(reason)) : std::string());
  return CLI_WRITE_FAILED;
}
