/*
 * Uses an fcntl write lock on a file in each node folder to mark the folder as taken. Taking the
 * lock creates the file and fails at once if another process has it; asking opens the file
 * read-only, so a folder without one counts as free. The scan asks this of each numbered folder.
 */
#include "apps/orvandiq-server/node_folder_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace server {

namespace {

flock WholeFile(short type) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // Length 0 reaches to the end of the file however far that is, so an empty file is covered too.
  lock.l_len = 0;
  return lock;
}

std::string LockPath(const std::string& folder) { return folder + "/" + kNodeLockName; }

}  // namespace

int LockNodeFolder(const std::string& folder, std::string& error, pid_t& holder) {
  holder = 0;
  const std::string path = LockPath(folder);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return -1;
  }
  flock lock = WholeFile(F_WRLCK);
  if (fcntl(fd, F_SETLK, &lock) == 0) return fd;
  // Kept before the lookup below, whose own calls can change errno.
  const int why = errno;
  if (why == EACCES || why == EAGAIN) {
    // The holder may have ended since the failed attempt; the pid is then 0.
    holder = NodeFolderHolder(folder);
    error = folder + " is in use by another node (pid " + std::to_string(holder) + ")";
  } else {
    error = "cannot lock " + path + ": " + std::strerror(why);
  }
  close(fd);
  return -1;
}

pid_t NodeFolderHolder(const std::string& folder) {
  const int fd = open(LockPath(folder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  // Asking for the lock a writer would take tells who holds any lock on it.
  // Only ever asked by a process that holds no lock on the file, so closing
  // the descriptor drops none.
  flock lock = WholeFile(F_WRLCK);
  const bool asked = fcntl(fd, F_GETLK, &lock) == 0;
  close(fd);
  return asked && lock.l_type != F_UNLCK ? lock.l_pid : 0;
}

std::vector<LiveNode> LiveNodesIn(const std::string& serverFolder) {
  std::vector<LiveNode> live;
  const std::string nodes = serverFolder + "/nodes";
  DIR* dir = opendir(nodes.c_str());
  if (!dir) return live;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    // "." and ".." parse as 0 and "12x" stops at the x, so all are skipped; the upper bound keeps
    // the cast to int exact.
    if (number <= 0 || *end != '\0' || number > 1'000'000) continue;
    const pid_t pid = NodeFolderHolder(nodes + "/" + entry->d_name);
    if (pid > 0) live.push_back({static_cast<int>(number), pid});
  }
  closedir(dir);
  return live;
}

}  // namespace server
