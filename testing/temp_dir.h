// A directory of its own for a test that works with real files, removed
// with everything in it when the test ends.
#ifndef KANATUNE_TESTING_TEMP_DIR_H_
#define KANATUNE_TESTING_TEMP_DIR_H_

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include "testing/files.h"

class TestTempDir {
 public:
  // The tests type their paths at the prompt, which upper-cases them, and a
  // name is then found in any case only where it is the one match: beside a
  // directory whose name differs in case alone (mkdtemp's names differ so
  // under emscripten, whose letters are 16 in two cases off a millisecond
  // clock), the path would name no file. So the name is in one case and
  // matches nothing else there.
  TestTempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::string name = "kanatune-test-";
      for (int i = 0; i < 10; ++i) name += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
      const std::string path = (base / name).string();
      std::error_code made;
      if (!std::filesystem::create_directory(path, made)) continue;
      std::filesystem::permissions(path, std::filesystem::perms::owner_all, made);
      if (alone_in_any_case(base, name)) {
        path_ = path;
      } else {
        std::filesystem::remove(path, made);
      }
    }
    if (path_.empty()) ADD_FAILURE() << "no temporary directory in " << base;
  }
  ~TestTempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Make everything removable again first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TestTempDir(const TestTempDir&) = delete;
  TestTempDir& operator=(const TestTempDir&) = delete;

  const std::string& path() const { return path_; }
  // With the host's own separator, as the program's lookup spells a path.
  std::string operator/(const std::string& relative) const {
    return path_ + static_cast<char>(std::filesystem::path::preferred_separator) + relative;
  }
  std::string file(const std::string& relative) const { return *this / relative; }

  void make_dir(const std::string& relative) const {
    const std::string utf8 = *this / relative;
    std::filesystem::create_directories(std::u8string(utf8.begin(), utf8.end()));
  }
  void write(const std::string& relative, const std::string& bytes) const { write_file(*this / relative, bytes); }
  std::string read(const std::string& relative) const { return read_file(*this / relative); }
  // The names in a directory, hidden ones included.
  std::set<std::string> names(const std::string& relative = "") const {
    std::set<std::string> out;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(relative.empty() ? path_ : *this / relative, ignored))
      out.insert(e.path().filename().string());
    return out;
  }
  // Every entry of the directory, hidden ones included, with the bytes of
  // each file (a directory's are empty): what a test compares to show that
  // nothing changed.
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> out;
    std::error_code ignored;
    for (const std::string& name : names()) {
      out[name] = std::filesystem::is_regular_file(*this / name, ignored) ? read(name) : std::string();
    }
    return out;
  }

 private:
  static bool alone_in_any_case(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ignored;
    int alike = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir, ignored)) {
      if (strcasecmp(e.path().filename().string().c_str(), name.c_str()) == 0) ++alike;
    }
    return alike == 1;
  }

  std::string path_;
};

#endif  // KANATUNE_TESTING_TEMP_DIR_H_
