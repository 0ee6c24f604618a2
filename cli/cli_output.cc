#include "cli/cli_output.h"

#include <cstdio>
#include <new>

#include "cli/cli_text.h"

LocaleText cli_locale{TermCharset::utf8, false};

CliPath cli_path(const char* given) {
  CliPath path{given, {}, false};
  path.nameable = sjis_from_locale(cli_locale.charset, path.given, &path.sjis);
  return path;
}

std::string in_locale(const std::string& sjis_text) { return locale_from_sjis(cli_locale.charset, sjis_text); }

std::string shown(const std::string& given) { return printable(cli_locale.charset, given); }

void report_line(const std::string& text) {
  const std::string line = "kanatune: " + text + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void report(const CliPath& path, const std::string& sjis_text) {
  report_line(shown(path.given) + ": " + in_locale(sjis_text));
}

void report(const CliPath& path, CliText text) { report(path, cli_text(text, cli_locale.japanese)); }

int fail(const CliPath& path, CliText text, int status) {
  report(path, text);
  return status;
}

int fail_without_memory(const CliPath& path, CliText text, int status) {
  try {
    return fail(path, text, status);
  } catch (const std::bad_alloc&) {
    // The path as given and the English text: nothing to convert.
    std::fputs("kanatune: ", stderr);
    std::fputs(path.given.c_str(), stderr);
    std::fputs(": ", stderr);
    std::fputs(cli_text(text, false), stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
    return status;
  }
}

int usage_error(const std::string& text) {
  report_line(text + " " + in_locale(cli_text(TEXT_SEE_HELP, cli_locale.japanese)));
  return CLI_USAGE;
}

void print_sjis(const std::string& sjis_text) { print_locale(in_locale(sjis_text)); }

void print_locale(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int finish_output(int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  const bool j = cli_locale.japanese;
  report_line(in_locale(cli_text(TEXT_STANDARD_OUTPUT, j)) + ": " + in_locale(cli_text(TEXT_WRITE_FAILED, j)));
  return CLI_WRITE_FAILED;
}
