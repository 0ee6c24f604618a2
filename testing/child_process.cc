#include "testing/child_process.h"

#include <grp.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

std::string ChildEnd::describe() const {
  if (exited) return "exited with " + std::to_string(code);
  return std::string("ended by signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

ChildEnd run_in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) _exit(body());
  int status = 0;
  ChildEnd end;
  if (waitpid(child, &status, 0) != child) return end;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

bool become_nobody() {
  if (geteuid() != 0) return false;
  const gid_t group = kNobody;
  return setgroups(1, &group) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 && geteuid() == kNobody;
}
