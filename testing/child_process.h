// Running part of a test in a child process: for what would end the test
// process (a signal, a file-size limit) or must run without root's rights.
#ifndef KANATUNE_TESTING_CHILD_PROCESS_H_
#define KANATUNE_TESTING_CHILD_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <string>

struct ChildEnd {
  bool exited = false;  // by _exit, with code
  int code = -1;
  int signal = 0;  // the signal that ended it, when not exited
  std::string describe() const;
};

// Runs body in a forked child, which ends with _exit(body()).
ChildEnd run_in_child(const std::function<int()>& body);

// The unprivileged user the tests run as where they must not be root.
constexpr uid_t kNobody = 65534;
// In a child: gives up root's rights for those of kNobody. False when that
// cannot be done, or the process was not root.
bool become_nobody();

// The status a child ends with when it could not become unprivileged:
// the test then skips.
constexpr int kNoUnprivilegedUser = 77;

#endif  // KANATUNE_TESTING_CHILD_PROCESS_H_
