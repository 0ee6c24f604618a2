#include "dos/host_user.h"

#include <pwd.h>
#include <unistd.h>

std::string host_user_name(uid_t owner) {
  if (owner == static_cast<uid_t>(-1) || owner == geteuid()) return {};
  char buffer[1024];
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(owner, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return std::to_string(owner);
}
