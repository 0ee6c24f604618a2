// A directory of its own for a test that works with real files, removed
// with everything in it when the test ends.
#ifndef KANATUNE_TESTING_TEMP_DIR_H_
#define KANATUNE_TESTING_TEMP_DIR_H_

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/files.h"

class TestTempDir {
 public:
  TestTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kanatune-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~TestTempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Make everything removable again first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TestTempDir(const TestTempDir&) = delete;
  TestTempDir& operator=(const TestTempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
  std::string file(const std::string& relative) const { return *this / relative; }

  void make_dir(const std::string& relative) const { std::filesystem::create_directories(*this / relative); }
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
  std::string path_;
};

#endif  // KANATUNE_TESTING_TEMP_DIR_H_
