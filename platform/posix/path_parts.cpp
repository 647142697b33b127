/*
 * Splits a host path just after its last '/': "/a/b" gives "/a/" and "b", while "/a/" gives "/a/"
 * and an empty name.
 */
#include "platform/posix/path_parts.h"

namespace platform {

std::string DirectoryOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? std::string("./") : hostPath.substr(0, slash + 1);
}

std::string NameOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

}  // namespace platform
