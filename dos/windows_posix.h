// The few POSIX names that the shared file code uses and that Windows' C
// library lacks, with the meaning the Windows file system (file_system_windows)
// gives them: flags it has no use for are 0, owners are always this user,
// and lstat is stat, as Windows files have no symbolic links we follow.
#ifndef KANATUNE_DOS_WINDOWS_POSIX_H_
#define KANATUNE_DOS_WINDOWS_POSIX_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

using uid_t = short;  // as struct stat has them
using gid_t = short;

constexpr int O_NOFOLLOW = 0;
constexpr int O_NONBLOCK = 0;
constexpr int O_NOCTTY = 0;
constexpr int O_CLOEXEC = 0;
// A directory opened only to be flushed, which Windows does not need.
constexpr int O_DIRECTORY = 0x01000000;

constexpr short F_RDLCK = 0;
constexpr short F_WRLCK = 1;
constexpr short F_UNLCK = 2;

#ifndef S_IFSOCK
#define S_IFSOCK 0xC000
#define S_ISSOCK(m) (((m) & S_IFMT) == S_IFSOCK)
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) false
#endif

// The file's status as the Windows file system's fstat gives it: the
// read-only attribute as the mode's write bits, the volume and the file's
// index as device and inode.
int lstat(const char* path, struct stat* st);
inline uid_t geteuid() { return 0; }

#endif  // KANATUNE_DOS_WINDOWS_POSIX_H_
