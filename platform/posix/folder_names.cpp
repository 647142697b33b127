#include "platform/posix/folder_names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

namespace platform {

namespace {

bool SameInAnyCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> entries;
  DIR* d = opendir(folder.c_str());
  if (!d) return entries;
  while (const dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") entries.emplace_back(name);
  }
  closedir(d);
  return entries;
}

std::optional<std::string> PickSpelling(const std::vector<std::string>& entries, std::string_view name) {
  const std::string* chosen = nullptr;
  for (const std::string& entry : entries) {
    if (entry == name) return entry;
    if (SameInAnyCase(entry, name) && (!chosen || entry < *chosen)) chosen = &entry;
  }
  if (!chosen) return std::nullopt;
  return *chosen;
}

std::optional<std::string> FindInFolder(const std::string& folder, std::string_view name) {
  const std::string where = folder.empty() ? "." : folder;
  // The exact spelling is the common case, and one look at it is enough.
  struct stat st {};
  const std::string exact(name);
  if (lstat((where + "/" + exact).c_str(), &st) == 0) return exact;
  return PickSpelling(FolderEntries(where), name);
}

}  // namespace platform
