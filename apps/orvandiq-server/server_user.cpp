#include "apps/orvandiq-server/server_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace server {

namespace {

constexpr int kMostGroups = 256;

// A user's ids and groups as the system's user database gives them.
struct Account {
  int found = 0;  // 1, or 0 when there is no such user
  uid_t uid = 0;
  gid_t gid = 0;
  int groupCount = 0;
  gid_t groups[kMostGroups] = {};
};

// Looked up in a child of its own: the C library loads the user database's
// modules (nss_systemd and what it needs) into the process that asks, for
// good, and every node forked from the server would map them too.
bool LookUp(const std::string& name, Account& account, std::string& error) {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) {
    error = std::string("cannot look up the user ") + name + ": " + std::strerror(errno);
    return false;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(pipe[0]);
    Account found;
    passwd entry{};
    passwd* result = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result) == 0 && result) {
      found.found = 1;
      found.uid = entry.pw_uid;
      found.gid = entry.pw_gid;
      found.groupCount = kMostGroups;
      if (getgrouplist(name.c_str(), entry.pw_gid, found.groups, &found.groupCount) < 0) found.groupCount = -1;
    }
    const ssize_t told = write(pipe[1], &found, sizeof found);
    _exit(told == sizeof found ? 0 : 1);
  }
  close(pipe[1]);
  ssize_t got = -1;
  while (child > 0 && (got = read(pipe[0], &account, sizeof account)) < 0 && errno == EINTR) {
  }
  close(pipe[0]);
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got != sizeof account) {
    error = "cannot look up the user " + name;
    return false;
  }
  return true;
}

}  // namespace

bool BecomeUser(const std::string& name, std::string& error) {
  Account account;
  if (!LookUp(name, account, error)) return false;
  if (!account.found) {
    error = "--user=" + name + ": there is no such user";
    return false;
  }
  if (account.groupCount < 0) {
    error = "--user=" + name + " is in more than " + std::to_string(kMostGroups) + " groups";
    return false;
  }
  if (account.uid == 0) {
    error = "--user=" + name + " is root, which gives nothing up: name the user the server is to run as";
    return false;
  }
  if (geteuid() == account.uid && getuid() == account.uid) return true;
  if (geteuid() != 0) {
    error = "--user=" + name + " needs the server started as root (it runs as user " + std::to_string(geteuid()) + ")";
    return false;
  }
  if (setgroups(static_cast<std::size_t>(account.groupCount), account.groups) != 0 ||
      setresgid(account.gid, account.gid, account.gid) != 0 || setresuid(account.uid, account.uid, account.uid) != 0) {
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
