/*
 * Turns a DOS path into a host path by splitting it into components and appending them one at a
 * time to a starting folder. Each name is matched in the folder built so far, so one match decides
 * where the next search looks. DriveMap supplies the start for a path with both a drive and a
 * leading separator.
 */
#include "platform/dos/dos_paths.h"

#include <sys/stat.h>

#include <vector>

namespace platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Clearing bit 20h folds lower case to upper: 'c' (63h) becomes 43h, index 2. Callers check
// IsDriveLetter first, as other characters could index outside the table.
std::size_t DriveIndex(char letter) { return static_cast<std::size_t>((letter & ~0x20) - 'A'); }

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `directory` that is `name` in any letter case, else the
// spelling the door gave it; `look` is told what the search saw of it.
std::string MatchComponent(const std::string& directory, const std::string& name, EntryLook* look) {
  // A wildcard is matched by whoever asked for it (find-first), not here.
  if (name.find_first_of("*?") != std::string::npos) return name;
  return FindInFolder(directory, name, look).value_or(name);
}

}  // namespace

void DriveMap::Map(char letter, std::string folder) {
  if (!IsDriveLetter(letter)) return;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folders_[DriveIndex(letter)] = std::move(folder);
}

std::string DriveMap::Root(char letter) const {
  // An empty string marks an unmapped drive, so mapping a letter to "" unmaps it.
  if (!IsDriveLetter(letter) || folders_[DriveIndex(letter)].empty()) return "/";
  return folders_[DriveIndex(letter)];
}

HostPath ResolveDosPath(std::string_view dosPath, const std::string& currentDirectory, const DriveMap& drives) {
  std::string_view rest = dosPath;
  std::string root = "/";
  if (rest.size() >= 2 && rest[1] == ':' && IsDriveLetter(rest[0])) {
    root = drives.Root(rest[0]);
    rest.remove_prefix(2);
  }
  const bool absolute = !rest.empty() && IsSeparator(rest.front());

  std::vector<std::string> components;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    std::size_t j = i;
    while (j < rest.size() && !IsSeparator(rest[j])) ++j;
    if (j > i) components.emplace_back(rest.substr(i, j - i));
    i = j;
  }

  HostPath result;
  std::string path = absolute ? root : currentDirectory;
  if (!path.empty() && path.back() != '/') path += '/';
  // For a root of /srv/bbs the path is "/srv/bbs/" and the floor 9, so ".." stops there. From the
  // current directory the floor is 1, and ".." may climb as far as "/".
  const std::size_t floor = absolute ? path.size() : 1;
  for (std::size_t k = 0; k < components.size(); ++k) {
    const std::string& c = components[k];
    if (c == ".") continue;
    if (c == "..") {
      // Step back over the last component, but never above the root.
      if (path.size() > floor) {
        std::string trimmed = path.substr(0, path.size() - 1);
        const std::size_t slash = trimmed.rfind('/');
        path = slash == std::string::npos ? std::string() : trimmed.substr(0, slash + 1);
      }
      continue;
    }
    const bool last = k + 1 == components.size();
    path += MatchComponent(path, c, last && result.parentExists ? &result.last : nullptr);
    if (!last) {
      // The walk goes on past a missing folder so that the caller still gets a whole path. A later
      // ".." does not set the flag back.
      if (!IsDirectory(path)) result.parentExists = false;
      path += '/';
    }
  }
  if (!path.empty() && path.size() > 1 && path.back() == '/') path.pop_back();
  result.path = path.empty() ? std::string(".") : path;
  return result;
}

}  // namespace platform
