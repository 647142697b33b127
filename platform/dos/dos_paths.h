// DOS path names on a POSIX file system.
//
// A DOS name is matched against the directory in any letter case, one
// component at a time, because hosts on Unix write "bwdoors.dat" where the
// door asks for "BWDOORS.DAT"; among several spellings the house's one rule
// chooses (platform/posix/folder_names.h).  A component that matches nothing
// keeps the spelling the door gave it, so a file the door creates gets its
// DOS name.
// Both "\" and "/" separate components.  A drive letter followed by a
// separator starts at that drive's root: the host folder the drive is mapped
// to, else the host's root ("C:\BW" is /BW unless C: is mapped; with C: at
// /srv/bbs it is /srv/bbs/BW).  A path that starts with a separator and no
// drive starts at the host's root, as a Unix path does.  A drive letter
// without a separator is relative to the current directory.  ".." never
// climbs above the root the path started at.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/posix/folder_names.h"

namespace platform {

// Where each drive letter stands on the host.
class DriveMap {
 public:
  // `letter` A to Z in either case; `folder` an absolute host path.
  void Map(char letter, std::string folder);
  // The drive's folder, "/" when it is not mapped.
  std::string Root(char letter) const;

 private:
  std::array<std::string, 26> folders_;
};

struct HostPath {
  std::string path;          // the POSIX path to use
  bool parentExists = true;  // false when a directory on the way is missing
  // What matching the last component saw of it (nothing for a wildcard,
  // ".", "..", or a name whose folder is missing).
  EntryLook last;
};

HostPath ResolveDosPath(std::string_view dosPath, const std::string& currentDirectory,
                        const DriveMap& drives = DriveMap());

}  // namespace platform
