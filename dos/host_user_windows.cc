// Windows files have no POSIX owner: every file is this user's.
#include "dos/host_user.h"

std::string host_user_name(uid_t owner) {
  if (owner == static_cast<uid_t>(-1) || owner == geteuid()) return {};
  return std::to_string(owner);
}
