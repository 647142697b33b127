// DOS path names on a POSIX file system.
//
// A DOS name is matched against the directory in any letter case, one
// component at a time, because hosts on Unix write "bwdoors.dat" where the
// door asks for "BWDOORS.DAT".  A component that matches nothing keeps the
// spelling the door gave it, so a file the door creates gets its DOS name.
// Both "\" and "/" separate components.  A drive letter followed by a
// separator starts at the root ("C:\BW" is /BW); a drive letter without one is
// relative to the current directory.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct HostPath {
  std::string path;       // the POSIX path to use
  bool parentExists = true;  // false when a directory on the way is missing
};

HostPath ResolveDosPath(std::string_view dosPath, const std::string& currentDirectory);

// Splits a host path into its directory (with trailing '/') and its last component.
std::string DirectoryOf(const std::string& hostPath);
std::string NameOf(const std::string& hostPath);

}  // namespace platform
