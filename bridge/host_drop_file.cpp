/*
 * Recognises a host's drop file by its base name, loads its text and hands the lines to the reader
 * for that format. ReadHostDropFile tests in a fixed order, name, file type, size, NUL bytes, and
 * parses only what passes them, giving up at the first failure. FindHostDropFile opens nothing: it
 * compares folder entries and modification times and returns a path that ReadHostDropFile can then
 * be given. No state is kept between calls.
 */
#include "bridge/host_drop_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "bridge/drop_file_lines.h"
#include "bridge/drop_file_readers.h"
#include "platform/posix/folder_names.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/whole_io.h"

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

// A path without a slash is its own base name, and one that ends in a slash gives an empty name,
// which matches no format.
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// DORINFOn.DEF: "DORINFO", one letter or digit, ".DEF".
bool IsDorinfoName(const std::string& upper) {
  // DORINFO2.DEF is 7 + 1 + 4 = 12 characters. The length is tested first, so the compares and the
  // index 7 stay inside the string.
  return upper.size() == 12 && upper.compare(0, 7, "DORINFO") == 0 && upper.compare(8, 4, ".DEF") == 0 &&
         ((upper[7] >= '0' && upper[7] <= '9') || (upper[7] >= 'A' && upper[7] <= 'Z'));
}

// Reads a whole file of at most kLargestDropFile bytes.
bool ReadSmallFile(const std::string& path, std::string& text, std::string& error) {
  // Non-blocking, so that a FIFO in the file's place is refused, not waited on.
  const platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    error = "cannot read the drop file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // The open descriptor is examined rather than the path, so the type belongs to the very file
  // that is read below.
  if (fstat(fd.Get(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = "the drop file " + path + " is not a file";
    return false;
  }
  switch (platform::ReadAll(fd.Get(), kLargestDropFile, text)) {
    case platform::ReadAllResult::kRead:
      return true;
    case platform::ReadAllResult::kFailed:
      error = "cannot read the drop file " + path + ": " + std::strerror(errno);
      return false;
    case platform::ReadAllResult::kTooLarge:
      error = path + " is too large to be a drop file";
      return false;
  }
  return false;
}

bool ModificationTime(const std::string& path, timespec& when) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  when = info.st_mtim;
  return true;
}

bool Earlier(const timespec& a, const timespec& b) {
  // The nanoseconds decide only within the same second, and equal times are not earlier.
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
  // The text is tested before it is split, so the line readers never see a NUL.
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
      // Set after the reader has succeeded, so the node from the name replaces whatever it left
      // there: DORINFO3.DEF gives 3, while DORINFO0.DEF, DORINFO1.DEF and DORINFOA.DEF give 0.
      file.facts.node = n >= '2' && n <= '9' ? n - '0' : 0;
      return true;
    }
  }
  return false;
}

std::optional<std::string> FindHostDropFile(const std::string& folder) {
  const std::vector<std::string> entries = platform::FolderEntries(folder);
  const auto path = [&](const std::string& name) { return folder == "." ? name : folder + "/" + name; };
  // The file of the folder the door's rule takes for `name`, and its time,
  // when that is a file.
  const auto file = [&](std::string_view name, timespec& when) -> std::optional<std::string> {
    std::optional<std::string> spelled = platform::PickSpelling(entries, name);
    if (!spelled || !ModificationTime(path(*spelled), when)) return std::nullopt;
    return spelled;
  };
  std::vector<std::string> wanted = {"DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF"};
  std::set<std::string> otherDorinfos;  // in name order, letter case aside
  for (const std::string& entry : entries) {
    const std::string upper = Upper(entry);
    // Upper-casing folds entries that differ only in letter case into one name, and the set puts
    // digits before letters: DORINFO9.DEF is tried before DORINFOA.DEF.
    if (IsDorinfoName(upper) && upper != "DORINFO1.DEF") otherDorinfos.insert(upper);
  }
  wanted.insert(wanted.end(), otherDorinfos.begin(), otherDorinfos.end());
  std::optional<std::string> chosen;
  timespec chosenTime{};
  for (const std::string& name : wanted) {
    // The assignment in the condition keeps the first name that is a regular file, and chosenTime
    // is then that file's time. A directory called DOOR.SYS is passed over and the next name
    // tried.
    if ((chosen = file(name, chosenTime))) break;
  }
  if (!chosen) return std::nullopt;
  for (std::string_view own : kDoorsOwnDropFiles) {
    timespec when{};
    // A tie goes to the door's own file: with the chosen file at 100 s, an own file at 100 s or
    // later means nothing is bridged, and one at 99 s does not count.
    if (file(own, when) && !Earlier(when, chosenTime)) return std::nullopt;
  }
  return path(*chosen);
}

}  // namespace bridge
