#include "testing/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "testing/files.h"

void write_seeds_when_asked(const std::vector<std::string>& seeds) {
  const char* dir = std::getenv("KANATUNE_WRITE_SEEDS");
  if (!dir || !*dir) return;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  for (size_t i = 0; i < seeds.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/seed-%02zu", i);
    write_file(std::string(dir) + name, seeds[i]);
  }
  std::exit(0);
}

void fuzz_finding(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz finding: %s does not hold (%s:%d)\n", what, file, line);
  std::abort();
}

namespace {

std::string scratch;

void remove_scratch() {
  std::error_code ignored;
  if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

const std::string& fuzz_scratch_dir() {
  if (!scratch.empty()) return scratch;
  std::error_code error;
  std::string base = "/dev/shm";
  struct stat st;
  if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(base.c_str(), W_OK) != 0) {
    base = std::filesystem::temp_directory_path(error).string();
  }
  std::string pattern = base + "/kanatune-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("kanatune fuzz: no scratch directory");
    std::abort();
  }
  scratch = pattern;
  std::atexit(remove_scratch);
  return scratch;
}
