/*
 * Locks the folder itself, exclusively for a writer and shared for a reader, and keeps the lock in
 * the descriptor of the returned claim. Only a conflict with another lock gives nullptr.
 */
#include "apps/orvandiq-pc/folder_claim.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>

#include <cerrno>

namespace front_end {

std::unique_ptr<FolderClaim> FolderClaim::Take(const std::string& folder, Use use, std::string& error) {
  platform::UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that cannot be opened also yields a claim, one with no descriptor, because nullptr is
  // kept for a conflict.
  if (!fd) return std::unique_ptr<FolderClaim>(new FolderClaim(std::move(fd)));
  const bool writes = use == Use::kWritesDropFile;
  // LOCK_NB makes a conflict come back at once as EWOULDBLOCK instead of waiting for the other
  // node to end.
  if (flock(fd.Get(), (writes ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
    return std::unique_ptr<FolderClaim>(new FolderClaim(std::move(fd)));
  }
  char resolved[PATH_MAX];
  // The resolved path serves the message alone; if it cannot be had, the folder is named as given.
  const std::string where = realpath(folder.c_str(), resolved) ? resolved : folder;
  error = std::string(writes ? "another node runs in the door's folder " + where +
                                   " now, and this one would write its caller into the BWDOORS.DAT there"
                             : "another node has written its caller into the BWDOORS.DAT of the door's folder " +
                                   where + ", and this one would read it") +
          ": nodes in one folder play each other's callers, so each node needs a folder of its own (see "
          "\"The door's folders\" in the sysop's guide)";
  return nullptr;
}

}  // namespace front_end
