// The user the server runs as.  Started as root, it binds its ports (23 and
// 513 are below 1024, which only root may bind) and then becomes the user
// --user names, for good, before it reads a file of the folder or takes a
// caller.
#pragma once

#include <string>

namespace server {

// Becomes `name`: its groups, its group and its user id, with no way back
// to root.  Nothing to do when the server already runs as that user.
// False and why when there is no such user, when only root could become
// it, or when the change fails.
bool BecomeUser(const std::string& name, std::string& error);

}  // namespace server
