#include "platform/dos/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "platform/dos/dos_paths.h"
#include "platform/dos/link_target.h"

namespace platform {

namespace {

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Makes renames and removals last.  Its failure is not reported: the files
// are in their places by then, and a program could do nothing about it.
void SyncDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// mkostemp's six characters after the name of the file being replaced.
constexpr std::string_view kTemporarySuffix = ".XXXXXX";

std::string TemporaryPattern(const std::string& targetPath) {
  return DirectoryOf(targetPath) + "." + NameOf(targetPath) + std::string(kTemporarySuffix);
}

// Whether a directory entry is a temporary of a replacement of `name`:
// "." + the name in any letter case + "." + six letters or digits.
bool IsTemporaryOf(std::string_view entry, const std::string& name) {
  if (entry.size() != 1 + name.size() + kTemporarySuffix.size() || entry.front() != '.') return false;
  if (strncasecmp(entry.data() + 1, name.c_str(), name.size()) != 0) return false;
  const std::string_view suffix = entry.substr(1 + name.size());
  return suffix.front() == '.' && std::all_of(suffix.begin() + 1, suffix.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0;
         });
}

// The folder a file is in, as the sysop writes it: without a "/" at its end.
std::string FolderOf(const std::string& path) {
  std::string folder = DirectoryOf(path);
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Why a name that is not a plain file is not written.
std::string NotAFile(const std::string& path, const struct stat& st) {
  return path + (S_ISLNK(st.st_mode) ? " is a symbolic link, which is never written through" : " is not a file");
}

// Why a link is not written through, and what the sysop can do instead.
std::string LinkRefused(const std::string& link, const std::string& why) {
  return link + " is a symbolic link that " + why +
         "; a file is written through a link only to an existing file of the link's owner: give the door /P with "
         "the lists' own place instead";
}

int AccessFlags(std::uint8_t mode) {
  switch (mode & 0x07) {
    case 0:
      return O_RDONLY;
    case 1:
      return O_WRONLY;
    case 2:
      return O_RDWR;
    default:
      return -1;
  }
}

}  // namespace

std::uint16_t DosErrorFromErrno(int error, bool parentExists) {
  switch (error) {
    case 0:
      return dos_error::kNone;
    case ENOENT:
      return parentExists ? dos_error::kFileNotFound : dos_error::kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:  // a symbolic link where none may be followed
      return dos_error::kAccessDenied;
    case EBADF:
      return dos_error::kInvalidHandle;
    case EBUSY:
    case ETXTBSY:
      return dos_error::kSharingViolation;
    case EAGAIN:
      return dos_error::kLockViolation;
    case EEXIST:
      return dos_error::kFileExists;
    default:
      return dos_error::kWriteFault;
  }
}

DosFiles::DosFiles(std::string currentDirectory) : currentDirectory_(std::move(currentDirectory)) {}

DosFiles::~DosFiles() { CloseAll(); }

std::string DosFiles::HostPathOf(std::string_view dosPath) const {
  return ResolveDosPath(dosPath, currentDirectory_, drives_).path;
}

DosFiles::Entry* DosFiles::Find(std::uint16_t handle) {
  if (handle < kFirstHandle || handle >= kHandleCount) return nullptr;
  Entry& e = table_[handle];
  return e.fd < 0 ? nullptr : &e;
}

std::uint16_t DosFiles::FreeHandle() const {
  for (std::uint16_t h = kFirstHandle; h < kHandleCount; ++h) {
    if (table_[h].fd < 0) return h;
  }
  return 0;
}

int DosFiles::OpenCount() const {
  return static_cast<int>(std::count_if(table_.begin(), table_.end(), [](const Entry& e) { return e.fd >= 0; }));
}

std::uint16_t DosFiles::Failed(int error, const std::string& what, bool parentExists) {
  lastFailure_ = what + " (" + std::strerror(error) + ")";
  return DosErrorFromErrno(error, parentExists);
}

std::uint16_t DosFiles::Create(std::string_view dosPath, std::uint8_t attributes, std::uint16_t& handle) {
  return MakeReplacement(dosPath, attributes, false, handle);
}

std::uint16_t DosFiles::CreateNew(std::string_view dosPath, std::uint8_t attributes, std::uint16_t& handle) {
  return MakeReplacement(dosPath, attributes, true, handle);
}

std::uint16_t DosFiles::MakeReplacement(std::string_view dosPath, std::uint8_t attributes, bool newOnly,
                                        std::uint16_t& handle) {
  const std::uint16_t h = FreeHandle();
  if (h == 0) return dos_error::kTooManyOpenFiles;
  const HostPath named = ResolveDosPath(dosPath, currentDirectory_, drives_);
  if (!named.parentExists) {
    lastFailure_ = "the folder of " + named.path + " is not there";
    return dos_error::kPathNotFound;
  }
  // A replacement goes through a link to its owner's file (link_target.h);
  // a new file replaces nothing, a link included.
  const WriteTarget target = newOnly ? WriteTarget{named.path, "", false} : WriteTargetOf(named.path);
  if (!target.refusal.empty()) {
    lastFailure_ = LinkRefused(named.path, target.refusal);
    return dos_error::kAccessDenied;
  }

  mode_t mode = 0666 & ~CurrentUmask();
  struct stat st {};
  // The file the rename replaces (the one a link leads to), whose mode is kept.
  if (lstat(target.path.c_str(), &st) == 0) {
    if (newOnly) {
      lastFailure_ = target.path + " is there already";
      return dos_error::kFileExists;
    }
    if (!S_ISREG(st.st_mode)) {
      lastFailure_ = NotAFile(target.path, st);
      return dos_error::kAccessDenied;
    }
    if ((st.st_mode & S_IWUSR) == 0) {
      lastFailure_ = target.path + " is read-only: it has no write permission";
      return dos_error::kAccessDenied;
    }
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Failed(errno, "cannot look at " + target.path);
  }
  // A created file with the read-only attribute (01h) has no write permission.
  if (attributes & 0x01) mode &= ~static_cast<mode_t>(0222);

  std::string temp = TemporaryPattern(target.path);
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Failed(errno, "cannot make a file in " + FolderOf(target.path));
  fchmod(fd, mode);

  Entry& e = table_[h];
  e = Entry{};
  e.fd = fd;
  e.readable = e.writable = true;
  e.replacing = true;
  e.newOnly = newOnly;
  e.grouped = grouping_ && !newOnly;
  e.tempPath = temp;
  e.targetPath = target.path;
  handle = h;
  return dos_error::kNone;
}

std::string DosFiles::WhyNotWritable(std::string_view dosPath) const {
  const HostPath named = ResolveDosPath(dosPath, currentDirectory_, drives_);
  if (!named.parentExists) return "the folder of " + named.path + " is not there";
  const WriteTarget target = WriteTargetOf(named.path);
  if (!target.refusal.empty()) return LinkRefused(named.path, target.refusal);
  // A file is written beside its old one and renamed into its place, so the
  // folder must take new files.
  const std::string directory = DirectoryOf(target.path);
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return "cannot make a file in " + FolderOf(target.path) + " (" + std::strerror(errno) + ")";
  }
  struct stat st {};
  if (lstat(target.path.c_str(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) return NotAFile(target.path, st);
  if ((st.st_mode & S_IWUSR) == 0) return target.path + " is read-only: it has no write permission";
  return {};
}

std::uint16_t DosFiles::Open(std::string_view dosPath, std::uint8_t mode, std::uint16_t& handle) {
  return OpenDescriptor(dosPath, mode, false, handle);
}

std::uint16_t DosFiles::OpenOrCreate(std::string_view dosPath, std::uint8_t mode, std::uint16_t& handle) {
  return OpenDescriptor(dosPath, mode, true, handle);
}

std::uint16_t DosFiles::OpenDescriptor(std::string_view dosPath, std::uint8_t mode, bool create,
                                       std::uint16_t& handle) {
  const int access = AccessFlags(mode);
  if (access < 0) return dos_error::kInvalidAccess;
  const std::uint16_t h = FreeHandle();
  if (h == 0) return dos_error::kTooManyOpenFiles;
  const HostPath target = ResolveDosPath(dosPath, currentDirectory_, drives_);
  if (!target.parentExists) {
    lastFailure_ = "the folder of " + target.path + " is not there";
    return dos_error::kPathNotFound;
  }

  struct stat st {};
  if (stat(target.path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      lastFailure_ = target.path + " is a folder";
      return dos_error::kAccessDenied;
    }
    if (access != O_RDONLY && (st.st_mode & S_IWUSR) == 0) {
      lastFailure_ = target.path + " is read-only: it has no write permission";
      return dos_error::kAccessDenied;
    }
  } else if (!create) {
    return Failed(errno, "cannot open " + target.path);
  }
  // A create never follows a link, even one that points at an existing file:
  // between the look above and the open, a dangling one may have been planted.
  const int flags = access | O_CLOEXEC | (create ? O_CREAT | O_NOFOLLOW : 0);
  const int fd = open(target.path.c_str(), flags, 0666);
  if (fd < 0) {
    const int error = errno;
    // A file that is not there yet is the folder's to make.
    const bool making = create && error != ELOOP && lstat(target.path.c_str(), &st) != 0;
    return Failed(error, making ? "cannot make a file in " + FolderOf(target.path) : "cannot open " + target.path);
  }
  Entry& e = table_[h];
  e = Entry{};
  e.fd = fd;
  e.readable = access != O_WRONLY;
  e.writable = access != O_RDONLY;
  e.targetPath = target.path;
  handle = h;
  return dos_error::kNone;
}

bool DosFiles::SyncAndClose(Entry& e) {
  bool ok = !e.writeFailed;
  if (ok && calls_->Sync(e.fd) != 0) {
    Failed(errno, "cannot write " + e.targetPath);
    ok = false;
  }
  if (close(e.fd) != 0 && ok) {
    Failed(errno, "cannot write " + e.targetPath);
    ok = false;
  }
  e.fd = -1;
  if (!ok) unlink(e.tempPath.c_str());
  return ok;
}

std::uint16_t DosFiles::CloseReplacement(Entry& e) {
  if (!SyncAndClose(e)) {
    if (e.grouped && groupError_ == dos_error::kNone) groupError_ = dos_error::kWriteFault;
    return dos_error::kWriteFault;
  }
  if (e.grouped) {
    group_.push_back({e.tempPath, e.targetPath});
    return dos_error::kNone;
  }
  if (e.newOnly) return PlaceNew(e);
  if (calls_->Rename(e.tempPath.c_str(), e.targetPath.c_str(), 0) != 0) {
    const int error = errno;
    unlink(e.tempPath.c_str());
    return Failed(error, "cannot put " + e.targetPath + " in its place");
  }
  SyncDirectory(DirectoryOf(e.targetPath));
  return dos_error::kNone;
}

std::uint16_t DosFiles::PlaceNew(const Entry& e) {
  int result = calls_->Rename(e.tempPath.c_str(), e.targetPath.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system that cannot rename without replacing can still link.
    result = link(e.tempPath.c_str(), e.targetPath.c_str());
    const int error = errno;
    unlink(e.tempPath.c_str());
    errno = error;
  }
  if (result != 0) {
    const int error = errno;
    unlink(e.tempPath.c_str());
    if (error == EEXIST) {
      lastFailure_ = e.targetPath + " is there already";
      return dos_error::kFileExists;
    }
    return Failed(error, "cannot put " + e.targetPath + " in its place");
  }
  SyncDirectory(DirectoryOf(e.targetPath));
  return dos_error::kNone;
}

std::uint16_t DosFiles::Close(std::uint16_t handle) {
  Entry* e = Find(handle);
  if (!e) return dos_error::kInvalidHandle;
  std::uint16_t result = dos_error::kNone;
  if (e->replacing) {
    result = CloseReplacement(*e);
  } else if (close(e->fd) != 0) {
    result = DosErrorFromErrno(errno);
  }
  *e = Entry{};
  return result;
}

void DosFiles::BeginReplacements() {
  AbandonReplacements();
  grouping_ = true;
}

std::uint16_t DosFiles::CommitReplacements() {
  grouping_ = false;
  for (Entry& e : table_) {
    if (e.fd < 0 || !e.grouped) continue;
    // Its text is not known to be whole: it replaces nothing, now or at its close.
    e.grouped = false;
    e.writeFailed = true;
    if (groupError_ == dos_error::kNone) groupError_ = dos_error::kWriteFault;
  }
  const std::vector<Replacement> group = std::move(group_);
  group_.clear();
  std::uint16_t error = groupError_;
  groupError_ = dos_error::kNone;
  if (error == dos_error::kNone) error = PlaceGroup(group);
  // What is left under the temporary names is the old texts of swapped
  // files, or new texts that never took their places.
  std::set<std::string> directories;
  for (const Replacement& r : group) {
    unlink(r.tempPath.c_str());
    directories.insert(DirectoryOf(r.targetPath));
  }
  for (const std::string& directory : directories) SyncDirectory(directory);
  return error;
}

std::uint16_t DosFiles::PlaceGroup(const std::vector<Replacement>& group) {
  std::vector<Placed> placed;
  for (const Replacement& r : group) {
    struct stat st {};
    const bool replacesFile = lstat(r.targetPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    Placed how = Placed::kNew;
    int result = 0;
    if (replacesFile) {
      // Swapped, the old text stays under the temporary name until the whole
      // group is in place, so that a later failure can swap it back.
      how = Placed::kSwapped;
      result = calls_->Rename(r.tempPath.c_str(), r.targetPath.c_str(), RENAME_EXCHANGE);
      if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        how = Placed::kForGood;
        result = calls_->Rename(r.tempPath.c_str(), r.targetPath.c_str(), 0);
      }
    } else {
      result = calls_->Rename(r.tempPath.c_str(), r.targetPath.c_str(), 0);
    }
    if (result != 0) {
      const std::uint16_t error = Failed(errno, "cannot put " + r.targetPath + " in its place");
      TakeBack(group, placed);
      return error;
    }
    placed.push_back(how);
  }
  return dos_error::kNone;
}

void DosFiles::TakeBack(const std::vector<Replacement>& group, const std::vector<Placed>& placed) {
  for (std::size_t i = placed.size(); i-- > 0;) {
    const Replacement& r = group[i];
    switch (placed[i]) {
      case Placed::kSwapped:
        calls_->Rename(r.tempPath.c_str(), r.targetPath.c_str(), RENAME_EXCHANGE);
        break;
      case Placed::kNew:
        unlink(r.targetPath.c_str());  // there was no file before
        break;
      case Placed::kForGood:
        break;
    }
  }
}

void DosFiles::AbandonReplacements() {
  grouping_ = false;
  for (Entry& e : table_) {
    if (e.fd < 0 || !e.grouped) continue;
    e.grouped = false;
    e.writeFailed = true;
  }
  for (const Replacement& r : group_) unlink(r.tempPath.c_str());
  group_.clear();
  groupError_ = dos_error::kNone;
}

bool DosFiles::OwnsTemporary(const std::string& path) const {
  const auto same = [&](const auto& r) { return r.tempPath == path; };
  return std::any_of(table_.begin(), table_.end(), [&](const Entry& e) { return e.fd >= 0 && same(e); }) ||
         std::any_of(group_.begin(), group_.end(), same);
}

void DosFiles::RemoveAbandonedReplacements(std::string_view dosPath) {
  const HostPath named = ResolveDosPath(dosPath, currentDirectory_, drives_);
  if (!named.parentExists) return;
  // Beside the file a link leads to, where its replacements are made.
  const WriteTarget target = WriteTargetOf(named.path);
  if (!target.refusal.empty()) return;
  const std::string directory = DirectoryOf(target.path);
  const std::string name = NameOf(target.path);
  DIR* d = opendir(directory.c_str());
  if (!d) return;
  std::vector<std::string> abandoned;
  while (dirent* entry = readdir(d)) {
    const std::string path = directory + entry->d_name;
    if (IsTemporaryOf(entry->d_name, name) && !OwnsTemporary(path)) abandoned.push_back(path);
  }
  closedir(d);
  for (const std::string& path : abandoned) unlink(path.c_str());
  if (!abandoned.empty()) SyncDirectory(directory);
}

void DosFiles::SetFileCalls(FileCalls* calls) { calls_ = calls ? calls : &FileCalls::System(); }

std::uint16_t DosFiles::Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  Entry* e = Find(handle);
  if (!e) return dos_error::kInvalidHandle;
  if (!e->readable) return dos_error::kAccessDenied;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = read(e->fd, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? dos_error::kNone : DosErrorFromErrno(errno);
    }
    if (n == 0) break;
    done = static_cast<std::uint16_t>(done + n);
  }
  return dos_error::kNone;
}

std::uint16_t DosFiles::Write(std::uint16_t handle, const void* buffer, std::uint16_t count,
                              std::uint16_t& done) {
  done = 0;
  Entry* e = Find(handle);
  if (!e) return dos_error::kInvalidHandle;
  if (!e->writable) return dos_error::kAccessDenied;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = calls_->Write(e->fd, in + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      e->writeFailed = true;
      // A full disk is a short count for DOS, not an error; anything else is a fault.
      const int error = n < 0 ? errno : ENOSPC;
      Failed(error, "cannot write " + e->targetPath);
      return (error == ENOSPC || error == EFBIG) ? dos_error::kNone : dos_error::kWriteFault;
    }
    done = static_cast<std::uint16_t>(done + n);
  }
  return dos_error::kNone;
}

std::uint16_t DosFiles::Seek(std::uint16_t handle, std::int32_t offset, std::uint8_t origin,
                             std::uint32_t& position) {
  Entry* e = Find(handle);
  if (!e) return dos_error::kInvalidHandle;
  int whence = SEEK_SET;
  if (origin == 1) {
    whence = SEEK_CUR;
  } else if (origin == 2) {
    whence = SEEK_END;
  } else if (origin != 0) {
    return dos_error::kInvalidFunction;
  }
  const off_t at = lseek(e->fd, offset, whence);
  if (at < 0) return DosErrorFromErrno(errno);
  position = static_cast<std::uint32_t>(at);
  return dos_error::kNone;
}

std::uint16_t DosFiles::FindFirst(std::string_view pattern, std::uint8_t attributes, std::string& name) {
  const HostPath where = ResolveDosPath(pattern, currentDirectory_, drives_);
  if (!where.parentExists) return dos_error::kPathNotFound;
  // The name part is matched here, not by ResolveDosPath, so that wildcards work.
  std::string_view namePart = pattern;
  const std::size_t sep = namePart.find_last_of("\\/:");
  if (sep != std::string_view::npos) namePart.remove_prefix(sep + 1);
  const std::string wanted(namePart);
  const std::string directory = DirectoryOf(where.path);
  const bool hiddenToo = (attributes & 0x06) != 0;
  const bool directoriesToo = (attributes & 0x10) != 0;

  // A name without wildcards or small letters, there as it is spelled, is
  // the first match in sorted order (capitals sort before small letters),
  // so the folder need not be read: the door asks for its files so.
  const bool plain = wanted.find_first_of("*?") == std::string::npos &&
                     std::none_of(wanted.begin(), wanted.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  if (plain && !wanted.empty() && (hiddenToo || wanted.front() != '.')) {
    struct stat st {};
    if (stat((directory + wanted).c_str(), &st) == 0 && (directoriesToo || !S_ISDIR(st.st_mode))) {
      name = wanted;
      return dos_error::kNone;
    }
  }

  DIR* d = opendir(directory.c_str());
  if (!d) return dos_error::kPathNotFound;
  std::vector<std::string> found;
  while (dirent* entry = readdir(d)) {
    const std::string entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (!hiddenToo && entryName.front() == '.') continue;
    if (fnmatch(wanted.c_str(), entryName.c_str(), FNM_CASEFOLD) != 0) continue;
    // The entry's kind comes with it on most file systems; only a link (which
    // may lead to a folder) or a kind the file system does not tell is looked at.
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (stat((directory + entryName).c_str(), &st) != 0) continue;
      folder = S_ISDIR(st.st_mode);
    }
    if (folder && !directoriesToo) continue;
    found.push_back(entryName);
  }
  closedir(d);
  if (found.empty()) return wanted.find_first_of("*?") == std::string::npos ? dos_error::kFileNotFound
                                                                              : dos_error::kNoMoreFiles;
  std::sort(found.begin(), found.end());
  name = found.front();
  return dos_error::kNone;
}

std::uint16_t DosFiles::LockRegion(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  return SetRegionLock(handle, F_WRLCK, offset, length);
}

std::uint16_t DosFiles::UnlockRegion(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  return SetRegionLock(handle, F_UNLCK, offset, length);
}

std::uint16_t DosFiles::SetRegionLock(std::uint16_t handle, short type, std::uint32_t offset, std::uint32_t length) {
  Entry* e = Find(handle);
  if (!e) return dos_error::kInvalidHandle;
  // Open-file-description locks: held per handle, not per process, so two
  // handles of one program conflict as two programs' do under DOS, and they
  // work over network file systems that honour POSIX record locks.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  if (fcntl(e->fd, F_OFD_SETLK, &lock) == 0) return dos_error::kNone;
  return (errno == EAGAIN || errno == EACCES) ? dos_error::kLockViolation : DosErrorFromErrno(errno);
}

void DosFiles::CloseAll() {
  AbandonReplacements();
  for (Entry& e : table_) {
    if (e.fd < 0) continue;
    close(e.fd);
    // A replacement the program never closed is abandoned: the old file stays.
    if (e.replacing) unlink(e.tempPath.c_str());
    e = Entry{};
  }
}

}  // namespace platform
