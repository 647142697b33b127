/*
 * Finds the file a replacement should land on by following a link chain by hand, so that every
 * stop can be checked. On a refusal `path` still names the link itself, so callers must look at
 * `refusal` first.
 */
#include "platform/dos/link_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix/path_parts.h"

namespace platform {

namespace {

// Links to links are followed this far, as the system itself would.
constexpr int kMostLinks = 8;

}  // namespace

WriteTarget WriteTargetOf(const std::string& path, const EntryLook& look) {
  WriteTarget target{path, "", false};
  struct stat link = look.info;
  // A path with no entry comes back unchanged and without a refusal, which leaves room for a new
  // file.
  const bool there = look.known || (!look.missing && lstat(path.c_str(), &link) == 0);
  if (!there || !S_ISLNK(link.st_mode)) return target;
  target.throughLink = true;
  std::string at = path;
  for (int hop = 0; hop < kMostLinks; ++hop) {
    char text[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), text, sizeof text - 1);
    if (n < 0) {
      target.refusal = std::string("cannot be read: ") + std::strerror(errno);
      return target;
    }
    const std::string next(text, static_cast<std::size_t>(n));
    // A relative link counts from the folder of the link that holds it.
    at = !next.empty() && next[0] == '/' ? next : DirectoryOf(at) + next;
    struct stat info {};
    if (lstat(at.c_str(), &info) != 0) {
      target.refusal = "leads to " + at + ", which is not there";
      return target;
    }
    // Every stop is held against the first link's owner, links in the middle included.
    if (info.st_uid != link.st_uid) {
      target.refusal = "leads to " + at + ", which belongs to another user than the link";
      return target;
    }
    if (S_ISLNK(info.st_mode)) continue;
    if (!S_ISREG(info.st_mode)) {
      target.refusal = "leads to " + at + ", which is not a file";
      return target;
    }
    target.path = at;
    return target;
  }
  target.refusal = "leads through more than 8 links";
  return target;
}

}  // namespace platform
