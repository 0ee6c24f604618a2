// Shift-JIS paths as typed, found on a small tree of host names. Whatever
// is typed, a path found names an entry that is there, a new name lies in a
// directory that is there and names nothing yet, and both are made of the
// tree's own names (or of the name as typed, for the last one of a new
// path); nothing is created.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "dos/dos_path.h"
#include "testing/files.h"
#include "testing/fuzz_support.h"
#include "text/sjis.h"

namespace {

std::string root;
std::set<std::string> tree;  // every entry, as a path below root

void make_tree() {
  root = fuzz_scratch_dir() + "/tree";
  namespace fs = std::filesystem;
  for (const char* d : {"pc98", "pc98/sub", "データ", "データ/表ソ", "Two", "two"}) {
    fs::create_directories(root + "/" + d);
  }
  for (const char* f : {"pc98/NecAik1.drv", "pc98/sub/a.dat", "データ/表ソ/設定.DAT", "データ/1\u301C3.dat",
                        "データ/ｶﾅ.dat", "Two/x", "two/y", "a\\b"}) {
    write_file(root + "/" + f, "x");
  }
  symlink("pc98/NecAik1.drv", (root + "/link.drv").c_str());
  symlink("gone", (root + "/dangling").c_str());
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    tree.insert(e.path().string().substr(root.size() + 1));
  }
}

// The path below root, with "." and ".." taken out; empty when it leaves
// the tree or is the tree itself.
std::string below_root(const std::string& host) {
  std::string s = std::filesystem::path(host).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s.compare(0, root.size() + 1, root + "/") != 0) return {};
  return s.substr(root.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  write_seeds_when_asked({
      "PC98/NECAIK1.DRV",
      "\\PC98\\SUB\\A.DAT",
      "データ\\表ソ\\設定.DAT"_sj,
      "データ/1\uFF5E3.DAT"_sj,
      "TWO/X",
      "two/y",
      "PC98/SUB/../NEW.DAT",
      "LINK.DRV",
      "ﾃﾞｰﾀ/NEW"_sj,
      "pc98//",
  });
  make_tree();
  if (chdir(root.c_str()) != 0) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A path as the prompt holds it: at most 56 bytes, no NUL; an absolute
  // one is taken below the tree.
  std::string typed(reinterpret_cast<const char*>(data), size < 56 ? size : 56);
  typed = typed.substr(0, typed.find('\0'));
  const bool absolute = !typed.empty() && (typed[0] == '/' || typed[0] == '\\');
  const std::string path = absolute ? root + typed : typed;

  std::string host;
  const PathLookup result = resolve_dos_path(path.c_str(), &host);
  if (result == PathLookup::not_found) return 0;
  FUZZ_CHECK(host.find('\0') == std::string::npos);
  const std::string full = host[0] == '/' ? host : root + "/" + host;
  struct stat st;
  if (result == PathLookup::found) {
    FUZZ_CHECK(lstat(full.c_str(), &st) == 0);
    const std::string inside = below_root(full);
    FUZZ_CHECK(inside.empty() || tree.count(inside) == 1);
  } else {
    FUZZ_CHECK(lstat(full.c_str(), &st) != 0);
    const std::string dir = full.substr(0, full.rfind('/'));
    FUZZ_CHECK(stat(dir.empty() ? "/" : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  }
  return 0;
}
