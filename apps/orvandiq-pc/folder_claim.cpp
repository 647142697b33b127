#include "apps/orvandiq-pc/folder_claim.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::unique_ptr<FolderClaim> FolderClaim::Take(const std::string& folder, Use use, std::string& error) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unique_ptr<FolderClaim>(new FolderClaim(-1));
  const bool writes = use == Use::kWritesDropFile;
  if (flock(fd, (writes ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
    return std::unique_ptr<FolderClaim>(new FolderClaim(fd));
  }
  close(fd);
  char resolved[PATH_MAX];
  const std::string where = realpath(folder.c_str(), resolved) ? resolved : folder;
  error = std::string(writes ? "another node runs in the door's folder " + where +
                                   " now, and this one would write its caller into the BWDOORS.DAT there"
                             : "another node has written its caller into the BWDOORS.DAT of the door's folder " +
                                   where + ", and this one would read it") +
          ": nodes in one folder play each other's callers, so each node needs a folder of its own (see "
          "\"The door's folders\" in the sysop's guide)";
  return nullptr;
}

FolderClaim::~FolderClaim() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace platform
