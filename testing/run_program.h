// The real kanatune binary run as a command, the way a shell script runs
// it: arguments, environment, working directory, no terminal; standard
// output and standard error read back through pipes.
//
//   ProgramResult r = run_kanatune({"show", "NECAIK1.DRV"}, dir.path());
//   EXPECT_EQ(r.status, 0);
//
// And plain-text fixtures kept beside a test, compared whole.
#ifndef KANATUNE_TESTING_RUN_PROGRAM_H_
#define KANATUNE_TESTING_RUN_PROGRAM_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The environment of a Japanese user: ja_JP.UTF-8 from the tests' own
// locales (the build makes it).
std::vector<std::string> japanese_env();

// What the system calls errnum in that Japanese locale, as the program's
// messages give it after their own text.
std::string japanese_reason(int errnum);

struct ProgramOptions {
  std::string dir;  // working directory; the tests' own when empty
  // Added to the environment after every LANG, LANGUAGE and LC_* setting
  // has been taken out of it. Japanese by default, the language of most
  // of the program's users; LOCPATH finds the locale the build compiled.
  std::vector<std::string> env = japanese_env();
  long file_size_limit = -1;  // RLIMIT_FSIZE in bytes, none when negative
  std::string stdout_path;    // standard output to this file instead of a pipe
  // Standard output a pipe whose read end is closed before the program
  // starts: every write to it fails.
  bool stdout_reader_gone = false;
  // Standard input: from this file, else these bytes through a pipe when
  // stdin_pipe, else /dev/null.
  std::string stdin_path;
  std::string stdin_data;
  bool stdin_pipe = false;
  bool stdin_closed = false;  // standard input not open at all
  // Run this program (found on PATH) with its arguments before args,
  // instead of kanatune: a script that starts it.
  std::vector<std::string> program;
};

struct ProgramResult {
  int status;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
  // The most memory the program, or the largest of the programs a script
  // ran and waited for, had resident at once, in bytes: the kernel's count,
  // under no limit, so that it measures what a limit would stop.
  long peak_memory;
};

ProgramResult run_kanatune(const std::vector<std::string>& args, const ProgramOptions& options);
// In the directory, with the Japanese environment.
ProgramResult run_kanatune(const std::vector<std::string>& args, const std::string& dir);

// Compares text with the fixture `name` (a path relative to the source
// tree). With KANATUNE_WRITE_PICTURES=1 in the environment a missing or
// different fixture is written instead, for a human to check.
::testing::AssertionResult text_matches(const std::string& name, const std::string& text);

#endif  // KANATUNE_TESTING_RUN_PROGRAM_H_
