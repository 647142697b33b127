#include "bridge/host_drop_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "bridge/drop_file_lines.h"
#include "bridge/drop_file_readers.h"

namespace bridge {

namespace {

// Far more than any drop file: a larger file is something else.
constexpr std::size_t kLargestDropFile = 64 * 1024;
constexpr std::string_view kDoorsOwnDropFiles[] = {"BWDOORS.DAT", "BWMAIN.DAT", "BWMESS.DAT", "BWFILE.DAT"};

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// DORINFOn.DEF: "DORINFO", one letter or digit, ".DEF".
bool IsDorinfoName(const std::string& upper) {
  return upper.size() == 12 && upper.compare(0, 7, "DORINFO") == 0 && upper.compare(8, 4, ".DEF") == 0 &&
         ((upper[7] >= '0' && upper[7] <= '9') || (upper[7] >= 'A' && upper[7] <= 'Z'));
}

// Reads a whole file of at most kLargestDropFile bytes.
bool ReadSmallFile(const std::string& path, std::string& text, std::string& error) {
  // Non-blocking, so that a FIFO in the file's place is refused, not waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read the drop file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
    close(fd);
    error = "the drop file " + path + " is not a file";
    return false;
  }
  text.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read the drop file " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kLargestDropFile) {
      close(fd);
      error = path + " is too large to be a drop file";
      return false;
    }
  }
  close(fd);
  return true;
}

struct FolderEntry {
  std::string name;   // as spelled in the folder
  std::string upper;  // for matching in any case
};

std::vector<FolderEntry> ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return entries;
  while (const dirent* e = readdir(dir)) entries.push_back({e->d_name, Upper(e->d_name)});
  closedir(dir);
  // Sorted, so that the choice between equals is the same on every run.
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    return a.upper != b.upper ? a.upper < b.upper : a.name < b.name;
  });
  return entries;
}

bool ModificationTime(const std::string& path, timespec& when) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  when = info.st_mtim;
  return true;
}

bool Earlier(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace

std::optional<DropFileKind> DropFileKindOf(std::string_view path) {
  const std::string name = Upper(BaseName(path));
  if (name == "DOOR32.SYS") return DropFileKind::kDoor32Sys;
  if (name == "DOOR.SYS") return DropFileKind::kDoorSys;
  if (IsDorinfoName(name)) return DropFileKind::kDorinfoDef;
  return std::nullopt;
}

bool ReadHostDropFile(const std::string& path, HostDropFile& file, std::string& error) {
  const std::optional<DropFileKind> kind = DropFileKindOf(path);
  if (!kind) {
    error = "cannot tell the drop file " + path + " by its name: DOOR32.SYS, DOOR.SYS or DORINFOn.DEF";
    return false;
  }
  std::string text;
  if (!ReadSmallFile(path, text, error)) return false;
  if (text.find('\0') != std::string::npos) {
    error = path + " holds NUL bytes: it is not a drop file";
    return false;
  }
  const DropFileLines lines(path, text);
  switch (*kind) {
    case DropFileKind::kDoor32Sys:
      return ReadDoor32Sys(lines, file, error);
    case DropFileKind::kDoorSys:
      return ReadDoorSys(lines, file, error);
    case DropFileKind::kDorinfoDef: {
      if (!ReadDorinfoDef(lines, file, error)) return false;
      // DORINFOn.DEF is node n's file; but hosts write DORINFO1.DEF on
      // every node, so that one names none.
      const char n = Upper(BaseName(path))[7];
      file.facts.node = n >= '2' && n <= '9' ? n - '0' : 0;
      return true;
    }
  }
  return false;
}

std::optional<std::string> FindHostDropFile(const std::string& folder) {
  const std::vector<FolderEntry> entries = ListFolder(folder);
  const auto path = [&](const FolderEntry& e) { return folder == "." ? e.name : folder + "/" + e.name; };
  const auto rank = [](const std::string& upper) {
    if (upper == "DOOR32.SYS") return 0;
    if (upper == "DOOR.SYS") return 1;
    if (upper == "DORINFO1.DEF") return 2;
    return IsDorinfoName(upper) ? 3 : -1;
  };
  const FolderEntry* chosen = nullptr;
  timespec chosenTime{};
  for (const FolderEntry& e : entries) {
    const int r = rank(e.upper);
    timespec when{};
    if (r < 0 || (chosen && rank(chosen->upper) <= r) || !ModificationTime(path(e), when)) continue;
    chosen = &e;
    chosenTime = when;
  }
  if (!chosen) return std::nullopt;
  for (const FolderEntry& e : entries) {
    const bool doorsOwn =
        std::find(std::begin(kDoorsOwnDropFiles), std::end(kDoorsOwnDropFiles), e.upper) != std::end(kDoorsOwnDropFiles);
    timespec when{};
    if (doorsOwn && ModificationTime(path(e), when) && !Earlier(when, chosenTime)) return std::nullopt;
  }
  return path(*chosen);
}

}  // namespace bridge
