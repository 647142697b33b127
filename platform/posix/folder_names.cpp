#include "platform/posix/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

// Several entries of the longest name the file system allows.
constexpr std::size_t kBufferBytes = 2048;

bool SameInAnyCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A folder's names as last read, while it stays as it was then.
struct NamedEntry {
  std::string name;
  unsigned char kind;
};
struct KeptReading {
  std::string folder;
  struct stat state {};
  std::vector<NamedEntry> entries;
};
// A few folders of a few dozen names: what a door looks in at its start
// (its own folder and the bulletins'), not a sysop's display folder.
constexpr std::size_t kMaxKeptFolders = 4;
constexpr std::size_t kMaxKeptEntries = 64;
// Older than every file system's timestamp granularity.
constexpr time_t kSettledSeconds = 1;

std::vector<KeptReading> g_kept;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && SameTime(a.st_mtim, b.st_mtim) &&
         SameTime(a.st_ctim, b.st_ctim);
}

// A change within the clock's last tick could leave the folder's times as
// they are; one a second back cannot.
bool Settled(const struct stat& state) {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - state.st_ctim.tv_sec > kSettledSeconds && now.tv_sec - state.st_mtim.tv_sec > kSettledSeconds;
}

// "/srv/bbs/" and "/srv/bbs" are one folder.
std::string KeyOf(const std::string& folder) {
  std::string key = folder;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

void Keep(KeptReading reading) {
  std::erase_if(g_kept, [&](const KeptReading& kept) { return kept.folder == reading.folder; });
  if (g_kept.size() >= kMaxKeptFolders) g_kept.erase(g_kept.begin());
  g_kept.push_back(std::move(reading));
}

bool ReadFolder(const std::string& folder, const std::function<void(const char* name, unsigned char kind)>& each) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> buffer(kBufferBytes);
  ssize_t got = 0;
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
  return got == 0;
}

}  // namespace

bool ForEachName(const std::string& folder, const std::function<void(const char* name, unsigned char kind)>& each) {
  // The folder's times are looked at before it is read, so that a change
  // while it is read moves them on and the reading is not kept past it.
  struct stat before {};
  const bool looked = stat(folder.c_str(), &before) == 0;
  const std::string key = KeyOf(folder);
  if (looked) {
    const auto kept = std::find_if(g_kept.begin(), g_kept.end(), [&](const KeptReading& reading) {
      return reading.folder == key && SameState(reading.state, before);
    });
    if (kept != g_kept.end()) {
      // A copy: `each` may look in a folder itself.
      const std::vector<NamedEntry> entries = kept->entries;
      for (const NamedEntry& entry : entries) each(entry.name.c_str(), entry.kind);
      return true;
    }
  }
  KeptReading reading;
  reading.folder = key;
  reading.state = before;
  bool small = true;
  const bool read = ReadFolder(folder, [&](const char* name, unsigned char kind) {
    each(name, kind);
    small = small && reading.entries.size() < kMaxKeptEntries;
    if (small) reading.entries.push_back({name, kind});
  });
  if (read && looked && small && Settled(before)) Keep(std::move(reading));
  return read;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> entries;
  ForEachName(folder, [&](const char* name, unsigned char) { entries.emplace_back(name); });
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
