// The host's directories as the path lookup reads them: whether a name is
// there, the names a directory holds (UTF-8), and where an absolute path
// starts.
#ifndef KANATUNE_DOS_HOST_DIRECTORY_H_
#define KANATUNE_DOS_HOST_DIRECTORY_H_

#include <cstddef>
#include <string>

// Whether an entry of any kind is at path; false with errno set (ENOENT
// where there is none).
bool host_entry_exists(const std::string& path);

struct HostDirectory;
HostDirectory* host_directory_open(const std::string& dir);  // nullptr with errno set
// The next name, nullptr at the end; *failed where the listing broke off.
const char* host_directory_next(HostDirectory* d, bool* failed);
void host_directory_close(HostDirectory* d);

// The length of the root an absolute Shift-JIS path starts with, and that
// root as a host directory; 0 for a relative path.
size_t host_path_root(const char* path, std::string* root);

// Whether a host path names its file wherever the current directory is.
bool host_path_is_absolute(const std::string& path);

// Where the last separator of a host path is, npos where it has none.
size_t host_last_separator(const std::string& path);

// dir and name as one host path.
std::string host_join(const std::string& dir, const std::string& name);

#endif  // KANATUNE_DOS_HOST_DIRECTORY_H_
