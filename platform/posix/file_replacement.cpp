#include "platform/posix/file_replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <set>

#include "platform/posix/path_parts.h"
#include "platform/posix/whole_io.h"

namespace platform {

namespace {

// mkostemp's six characters after the name of the file being replaced.
constexpr std::string_view kTemporarySuffix = ".XXXXXX";

// Whether the system cannot do what renameat2's flags ask on this file system.
bool FlagsUnsupported(int error) { return error == EINVAL || error == ENOSYS; }

// How a member of a group took its place, and so how to take it back.
enum class Placed : std::uint8_t { kSwapped, kNew, kForGood };

}  // namespace

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

mode_t ModeToKeep(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return NewFileMode();
}

bool IsTemporaryOf(std::string_view entry, std::string_view name) {
  if (entry.size() != 1 + name.size() + kTemporarySuffix.size() || entry.front() != '.') return false;
  if (strncasecmp(entry.data() + 1, name.data(), name.size()) != 0) return false;
  const std::string_view suffix = entry.substr(1 + name.size());
  return suffix.front() == '.' && std::all_of(suffix.begin() + 1, suffix.end(),
                                              [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void SyncFolder(const std::string& folder) {
  const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) fsync(fd.Get());
}

FileReplacement::FileReplacement(const std::string& target, mode_t mode, FileCalls& calls)
    : target_(target), calls_(&calls) {
  std::string temporary = DirectoryOf(target) + "." + NameOf(target) + std::string(kTemporarySuffix);
  fd_.Reset(mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd_) return;
  temporary_ = std::move(temporary);
  // mkostemp makes the file for its owner alone.
  if (fchmod(fd_.Get(), mode) != 0) Abandon();
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::move(other.fd_)),
      calls_(other.calls_) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    Abandon();
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, {});
    fd_ = std::move(other.fd_);
    calls_ = other.calls_;
  }
  return *this;
}

void FileReplacement::Forget() {
  temporary_.clear();
  fd_.Reset();
}

void FileReplacement::Abandon() {
  if (!Made()) return;
  const int error = errno;  // a failure's reason outlives the clean-up
  fd_.Reset();
  unlink(temporary_.c_str());
  Forget();
  errno = error;
}

bool FileReplacement::Finish() {
  if (calls_->Sync(fd_.Get()) != 0 || fd_.Close() != 0) {
    Abandon();
    return false;
  }
  return true;
}

bool FileReplacement::Place() {
  if (calls_->Rename(temporary_.c_str(), target_.c_str(), 0) != 0) {
    Abandon();
    return false;
  }
  Forget();
  SyncFolder(DirectoryOf(target_));
  return true;
}

bool FileReplacement::PlaceNew() {
  if (calls_->Rename(temporary_.c_str(), target_.c_str(), RENAME_NOREPLACE) == 0) {
    Forget();
  } else if (FlagsUnsupported(errno) && link(temporary_.c_str(), target_.c_str()) == 0) {
    // A file system that cannot rename without replacing can still link;
    // the text then has both names, and the temporary one goes.
    Abandon();
  } else {
    Abandon();
    return false;
  }
  SyncFolder(DirectoryOf(target_));
  return true;
}

bool PlaceTogether(std::vector<FileReplacement>& group, std::size_t& failed) {
  std::vector<Placed> placed;
  int error = 0;
  for (FileReplacement& r : group) {
    struct stat st {};
    const bool replacesFile = lstat(r.target_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    Placed how = Placed::kNew;
    int result = 0;
    if (replacesFile) {
      // Swapped, the old text stays under the temporary name until the whole
      // group is in place, so that a later failure can swap it back.
      how = Placed::kSwapped;
      result = r.calls_->Rename(r.temporary_.c_str(), r.target_.c_str(), RENAME_EXCHANGE);
      if (result != 0 && FlagsUnsupported(errno)) {
        how = Placed::kForGood;
        result = r.calls_->Rename(r.temporary_.c_str(), r.target_.c_str(), 0);
      }
    } else {
      result = r.calls_->Rename(r.temporary_.c_str(), r.target_.c_str(), 0);
    }
    if (result != 0) {
      error = errno;
      failed = placed.size();
      break;
    }
    placed.push_back(how);
  }
  if (error != 0) {
    for (std::size_t i = placed.size(); i-- > 0;) {
      FileReplacement& r = group[i];
      switch (placed[i]) {
        case Placed::kSwapped:
          r.calls_->Rename(r.temporary_.c_str(), r.target_.c_str(), RENAME_EXCHANGE);
          break;
        case Placed::kNew:
          unlink(r.target_.c_str());  // there was no file before
          break;
        case Placed::kForGood:
          break;
      }
    }
  }
  // What is left under the temporary names is the old texts of swapped
  // files, or new texts that never took their places.
  std::set<std::string> folders;
  for (FileReplacement& r : group) {
    unlink(r.temporary_.c_str());
    r.Forget();
    folders.insert(DirectoryOf(r.target_));
  }
  for (const std::string& folder : folders) SyncFolder(folder);
  errno = error;
  return error == 0;
}

std::optional<ReplaceFailure> ReplaceFile(const std::string& target, std::string_view text, mode_t mode,
                                          FileCalls& calls) {
  FileReplacement replacement(target, mode, calls);
  if (!replacement.Made()) return ReplaceFailure{ReplaceFailure::Step::kTemporary, errno};
  if (!WriteAll(replacement.Fd(), text, calls) || !replacement.Finish()) {
    return ReplaceFailure{ReplaceFailure::Step::kText, errno};
  }
  if (!replacement.Place()) return ReplaceFailure{ReplaceFailure::Step::kPlace, errno};
  return std::nullopt;
}

}  // namespace platform
