// What the tests' own POSIX calls come to in kanatune.exe's tests, put in
// front of every test source by cmake/windows_tests.cmake: hard links
// through CreateHardLinkW, and owners that Windows files do not have.
#ifndef KANATUNE_TESTING_WINDOWS_POSIX_TEST_H_
#define KANATUNE_TESTING_WINDOWS_POSIX_TEST_H_

#include "dos/windows_posix.h"

int link(const char* from, const char* to);
inline int chown(const char*, uid_t, gid_t) { return 0; }

#endif  // KANATUNE_TESTING_WINDOWS_POSIX_TEST_H_
