/*
 * Reads a folder's names straight from the kernel and matches a wanted name against them whatever
 * its case. FindInFolder first asks for the name as spelled; when that look fails, it lists the
 * folder through FolderEntries, which gathers what ForEachName reports, and PickSpelling chooses
 * among them. Nothing is cached, so each search asks the file system anew.
 */
#include "platform/posix/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Several entries of the longest name the file system allows.
constexpr std::size_t kBufferBytes = 2048;

bool SameInAnyCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool ForEachName(const std::string& folder, const std::function<void(const char* name, unsigned char kind)>& each) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> buffer(kBufferBytes);
  ssize_t got = 0;
  // Each call overwrites the buffer with new records of varying length, so a name handed to `each`
  // is good only during that call, and `at` steps by the record's own d_reclen.
  while ((got = getdents64(fd, buffer.data(), buffer.size())) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        each(entry->d_name, entry->d_type);
      }
      at += entry->d_reclen;
    }
  }
  close(fd);
  // 0 marks the folder's end and -1 an error, so a read that fails midway gives false after some
  // names were already reported.
  return got == 0;
}

std::vector<std::string> FolderEntries(const std::string& folder, bool* readWhole) {
  std::vector<std::string> entries;
  const bool whole = ForEachName(folder, [&](const char* name, unsigned char) { entries.emplace_back(name); });
  if (readWhole) *readWhole = whole;
  return entries;
}

std::optional<std::string> PickSpelling(const std::vector<std::string>& entries, std::string_view name) {
  const std::string* chosen = nullptr;
  for (const std::string& entry : entries) {
    // An exact match wins even when another spelling was chosen earlier in the list.
    if (entry == name) return entry;
    if (SameInAnyCase(entry, name) && (!chosen || entry < *chosen)) chosen = &entry;
  }
  if (!chosen) return std::nullopt;
  return *chosen;
}

std::optional<std::string> FindInFolder(const std::string& folder, std::string_view name, EntryLook* look) {
  const std::string where = folder.empty() ? "." : folder;
  EntryLook seen;
  // The exact spelling is the common case, and one look at it is enough.
  const std::string exact(name);
  if (lstat((where + "/" + exact).c_str(), &seen.info) == 0) {
    seen.known = true;
    if (look) *look = seen;
    return exact;
  }
  // Kept now, since listing the folder may change errno.
  const bool absent = errno == ENOENT;
  bool listed = false;
  std::optional<std::string> spelling = PickSpelling(FolderEntries(where, &listed), name);
  // Not there as spelled, and the folder, read whole, has it in no other case.
  seen.missing = absent && listed && !spelling;
  if (look) *look = seen;
  return spelling;
}

}  // namespace platform
