/*
 * Reads a file into a string up to a size limit, replaces a file's contents, and tells whether two
 * paths lead to one file. The read and the write return false on failure and leave a message with
 * the path and the system's reason.
 */
#include "tools/orvq/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/file_replacement.h"
#include "platform/posix/path_parts.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/whole_io.h"

namespace questions {
namespace {

// Larger than any question file or its source can sensibly be; keeps a
// device or a runaway file from filling memory.
constexpr std::size_t kMaxFileSize = 64u << 20;

// Depends on errno, so it belongs right after the call that failed; WriteWholeFile uses the error
// number carried in the failure instead.
std::string Reason() { return std::strerror(errno); }

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* data, std::string* error) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    *error = "cannot open " + path + ": " + Reason();
    return false;
  }
  switch (platform::ReadAll(fd.Get(), kMaxFileSize, *data)) {
    case platform::ReadAllResult::kRead:
      return true;
    case platform::ReadAllResult::kFailed:
      *error = "cannot read " + path + ": " + Reason();
      return false;
    // The limit is 64 shifted left by 20, so shifting it back prints 64.
    case platform::ReadAllResult::kTooLarge:
      *error = path + ": larger than " + std::to_string(kMaxFileSize >> 20) + " MiB, not a question file";
      return false;
  }
  return false;
}

bool WriteWholeFile(const std::string& path, const std::string& data, std::string* error) {
  // ModeToKeep is evaluated before the replacement begins, while the old file is still in place.
  const auto failure = platform::ReplaceFile(path, data, platform::ModeToKeep(path));
  if (!failure) return true;
  const std::string why = std::strerror(failure->error);
  switch (failure->step) {
    // A bare name such as OUT.DAT has no slash, so its directory is shown as a dot.
    case platform::ReplaceFailure::Step::kTemporary:
      *error = "cannot write " + path + ": cannot create a file in " +
               (path.find('/') == std::string::npos ? "." : platform::DirectoryOf(path)) + ": " + why;
      break;
    case platform::ReplaceFailure::Step::kText:
      *error = "cannot write " + path + ": writing the temporary: " + why;
      break;
    case platform::ReplaceFailure::Step::kPlace:
      *error = "cannot write " + path + ": replacing it: " + why;
      break;
  }
  return false;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Inode numbers are unique only within one device, so both are compared. stat follows symbolic
  // links, so a link equals its target; a path that does not exist gives false, even against
  // itself.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace questions
