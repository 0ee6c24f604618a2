// Whole files by path, for the tests' data.
#ifndef KANATUNE_TESTING_FILES_H_
#define KANATUNE_TESTING_FILES_H_

#include <string>
#include <string_view>

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);

// Makes the file hold exactly bytes; a failure fails the test.
void write_file(const std::string& path, std::string_view bytes);

#endif  // KANATUNE_TESTING_FILES_H_
