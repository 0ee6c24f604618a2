#include "dos/host_directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>

struct HostDirectory {
  DIR* dir;
};

bool host_entry_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

HostDirectory* host_directory_open(const std::string& dir) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return nullptr;
  auto* held = new (std::nothrow) HostDirectory{d};
  if (!held) {
    closedir(d);
    errno = ENOMEM;
  }
  return held;
}

const char* host_directory_next(HostDirectory* d, bool* failed) {
  // Set before each entry: converting a name may leave errno set.
  errno = 0;
  const dirent* e = readdir(d->dir);
  if (!e) {
    *failed = errno != 0;
    return nullptr;
  }
  return e->d_name;
}

void host_directory_close(HostDirectory* d) {
  closedir(d->dir);
  delete d;
}

size_t host_path_root(const char* path, std::string* root) {
  if (path[0] != '/' && path[0] != '\\') return 0;
  *root = "/";
  return 1;
}

std::string host_join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

size_t host_last_separator(const std::string& path) { return path.rfind('/'); }

bool host_path_is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }
