#include "apps/orvandiq-server/server_user.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace server {

bool BecomeUser(const std::string& name, std::string& error) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  const int looked = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (looked != 0 || !found) {
    error = "--user=" + name + ": there is no such user" + (looked != 0 ? std::string(" (") + std::strerror(looked) + ")" : "");
    return false;
  }
  if (entry.pw_uid == 0) {
    error = "--user=" + name + " is root, which gives nothing up: name the user the server is to run as";
    return false;
  }
  if (geteuid() == entry.pw_uid && getuid() == entry.pw_uid) return true;
  if (geteuid() != 0) {
    error = "--user=" + name + " needs the server started as root (it runs as user " + std::to_string(geteuid()) + ")";
    return false;
  }
  if (initgroups(name.c_str(), entry.pw_gid) != 0 || setresgid(entry.pw_gid, entry.pw_gid, entry.pw_gid) != 0 ||
      setresuid(entry.pw_uid, entry.pw_uid, entry.pw_uid) != 0) {
    error = "cannot become the user " + name + ": " + std::strerror(errno);
    return false;
  }
  if (setuid(0) == 0 || seteuid(0) == 0) {
    error = "after becoming the user " + name + " the server could still become root again";
    return false;
  }
  return true;
}

}  // namespace server
