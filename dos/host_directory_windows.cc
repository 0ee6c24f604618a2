#include "dos/host_directory.h"

#include <windows.h>

#include <cerrno>
#include <new>

#include "dos/windows_files.h"

struct HostDirectory {
  HANDLE find;
  WIN32_FIND_DATAW entry;
  bool first;  // the entry FindFirstFileW gave is not taken yet
  std::string name;
};

bool host_entry_exists(const std::string& path) {
  std::wstring wide;
  if (!windows_wide_path(path.c_str(), &wide)) {
    errno = ENOENT;
    return false;
  }
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  errno = windows_errno(GetLastError());
  return false;
}

HostDirectory* host_directory_open(const std::string& dir) {
  std::wstring wide;
  if (!windows_wide_path((dir.empty() ? std::string(".") : dir).c_str(), &wide)) {
    errno = ENOENT;
    return nullptr;
  }
  if (wide.back() != L'\\') wide += L'\\';
  wide += L'*';
  auto* d = new (std::nothrow) HostDirectory{};
  if (!d) {
    errno = ENOMEM;
    return nullptr;
  }
  d->find = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &d->entry, FindExSearchNameMatch, nullptr, 0);
  if (d->find == INVALID_HANDLE_VALUE) {
    errno = windows_errno(GetLastError());
    delete d;
    return nullptr;
  }
  d->first = true;
  return d;
}

const char* host_directory_next(HostDirectory* d, bool* failed) {
  if (!d->first && !FindNextFileW(d->find, &d->entry)) {
    *failed = GetLastError() != ERROR_NO_MORE_FILES;
    return nullptr;
  }
  d->first = false;
  d->name = windows_utf8(d->entry.cFileName);
  return d->name.c_str();
}

void host_directory_close(HostDirectory* d) {
  FindClose(d->find);
  delete d;
}

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

size_t host_path_root(const char* path, std::string* root) {
  // A drive: "A:\" from its root, "A:" from its current directory.
  if (is_letter(path[0]) && path[1] == ':') {
    const bool from_root = is_separator(path[2]);
    *root = std::string(path, 2) + (from_root ? "\\" : "");
    return from_root ? 3 : 2;
  }
  // A share: "\\SERVER\SHARE\".
  if (is_separator(path[0]) && is_separator(path[1])) {
    size_t i = 2;
    int parts = 0;
    while (path[i] && parts < 2) {
      if (is_separator(path[i])) ++parts;
      ++i;
    }
    *root = "\\\\" + std::string(path + 2, i - 2);
    for (char& c : *root) {
      if (c == '/') c = '\\';
    }
    if (root->back() != '\\') *root += '\\';
    return i;
  }
  if (is_separator(path[0])) {
    *root = "\\";
    return 1;
  }
  return 0;
}

std::string host_join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  // Windows' own separator, as its paths are spelled.
  const char last = dir.back();
  if (last == '/' || last == '\\' || last == ':') return dir + name;
  return dir + "\\" + name;
}

size_t host_last_separator(const std::string& path) { return path.find_last_of("/\\"); }

bool host_path_is_absolute(const std::string& path) {
  std::string root;
  const size_t length = host_path_root(path.c_str(), &root);
  // "\DIR" is on the current drive and "A:DIR" in A:'s current folder.
  return length > 0 && root != "\\" && root.back() != ':';
}
