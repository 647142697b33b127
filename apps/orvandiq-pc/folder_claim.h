// A node's claim on the door's folder for the length of its run.
//
// The door reads its caller from the BWDOORS.DAT in its folder, and the
// front end writes that file when it bridges a host's drop file: two nodes
// in one folder would then play each other's callers.  So a node that writes
// BWDOORS.DAT holds the folder alone, and nodes that only read it (the host
// wrote it, or a one-line board keeps one that stays) may share it with
// each other but not with a writer.  The claim is a lock of the folder
// itself (flock), which ends with the process, so nothing is left behind.
#pragma once

#include <memory>
#include <string>

#include "platform/posix/unique_fd.h"

namespace front_end {

class FolderClaim {
 public:
  enum class Use { kReadsDropFile, kWritesDropFile };

  // The claim on `folder`; nullptr with the reason in `error` when another
  // node's claim stands in the way.  A folder whose file system takes no
  // such lock is claimed without one.
  static std::unique_ptr<FolderClaim> Take(const std::string& folder, Use use, std::string& error);

 private:
  explicit FolderClaim(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  platform::UniqueFd fd_;  // the folder, locked
};

}  // namespace front_end
