// A host path's folder and its last name.
#pragma once

#include <string>

namespace platform {

// The folder a path is in, with its trailing '/' ("./" for a bare name).
std::string DirectoryOf(const std::string& hostPath);
// The last component of a path.
std::string NameOf(const std::string& hostPath);

}  // namespace platform
