// The C library of the node build has the extended attribute calls on
// descriptors only: those on paths, which a few tests use to set a scene,
// fail here as on a file system that keeps none, and those tests skip.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

extern "C" int setxattr(const char*, const char*, const void*, size_t, int) {
  errno = ENOTSUP;
  return -1;
}

extern "C" int removexattr(const char*, const char*) {
  errno = ENOTSUP;
  return -1;
}
