// The users of the host, as messages name them.
#ifndef KANATUNE_DOS_HOST_USER_H_
#define KANATUNE_DOS_HOST_USER_H_

#include <string>

#include "dos/file_system.h"

// Another user's name, for a message: empty for this user's own file (or
// an owner not known, -1), the number where the user has no name.
std::string host_user_name(uid_t owner);

#endif  // KANATUNE_DOS_HOST_USER_H_
