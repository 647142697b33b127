#include "platform/dos/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos/dos_paths.h"
#include "platform/dos/link_target.h"
#include "platform/posix/folder_names.h"
#include "platform/posix/path_parts.h"
#include "platform/posix/whole_io.h"

namespace platform {

namespace {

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

// The status of `path` (a link not followed), as the search that named it
// saw it a moment ago where `path` is the name it found; -1 and errno as
// lstat gives them when it is not there.
int LinkStatus(const std::string& path, const HostPath& named, struct stat& st) {
  if (path == named.path && named.last.known) {
    st = named.last.info;
    return 0;
  }
  if (path == named.path && named.last.missing) {
    errno = ENOENT;
    return -1;
  }
  return lstat(path.c_str(), &st);
}

// The same of the file a name leads to (a link followed), as stat gives it.
int FileStatus(const HostPath& named, struct stat& st) {
  if (named.last.known && !S_ISLNK(named.last.info.st_mode)) {
    st = named.last.info;
    return 0;
  }
  if (named.last.missing) {
    errno = ENOENT;
    return -1;
  }
  return stat(named.path.c_str(), &st);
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
  return e.InUse() ? &e : nullptr;
}

std::uint16_t DosFiles::FreeHandle() const {
  for (std::uint16_t h = kFirstHandle; h < kHandleCount; ++h) {
    if (!table_[h].InUse()) return h;
  }
  return 0;
}

int DosFiles::OpenCount() const {
  return static_cast<int>(std::count_if(table_.begin(), table_.end(), [](const Entry& e) { return e.InUse(); }));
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
  const WriteTarget target = newOnly ? WriteTarget{named.path, "", false} : WriteTargetOf(named.path, named.last);
  if (!target.refusal.empty()) {
    lastFailure_ = LinkRefused(named.path, target.refusal);
    return dos_error::kAccessDenied;
  }

  mode_t mode = NewFileMode();
  struct stat st {};
  // The file the rename replaces (the one a link leads to), whose mode is kept.
  if (LinkStatus(target.path, named, st) == 0) {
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

  FileReplacement replacement(target.path, mode, *calls_);
  if (!replacement.Made()) return Failed(errno, "cannot make a file in " + FolderOf(target.path));

  Entry& e = table_[h];
  e = Entry{};
  e.replacement = std::move(replacement);
  e.readable = e.writable = true;
  e.newOnly = newOnly;
  e.grouped = grouping_ && !newOnly;
  e.targetPath = target.path;
  handle = h;
  return dos_error::kNone;
}

std::string DosFiles::WhyNotWritable(std::string_view dosPath) const {
  const HostPath named = ResolveDosPath(dosPath, currentDirectory_, drives_);
  if (!named.parentExists) return "the folder of " + named.path + " is not there";
  const WriteTarget target = WriteTargetOf(named.path, named.last);
  if (!target.refusal.empty()) return LinkRefused(named.path, target.refusal);
  // A file is written beside its old one and renamed into its place, so the
  // folder must take new files.
  const std::string directory = DirectoryOf(target.path);
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return "cannot make a file in " + FolderOf(target.path) + " (" + std::strerror(errno) + ")";
  }
  struct stat st {};
  if (LinkStatus(target.path, named, st) != 0) return {};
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
  if (FileStatus(target, st) == 0) {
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
  e.opened.Reset(fd);
  e.readable = access != O_WRONLY;
  e.writable = access != O_RDONLY;
  e.targetPath = target.path;
  handle = h;
  return dos_error::kNone;
}

bool DosFiles::FinishReplacement(Entry& e) {
  // A write that went wrong has said why already.
  if (e.writeFailed) {
    e.replacement.Abandon();
    return false;
  }
  if (!e.replacement.Finish()) {
    Failed(errno, "cannot write " + e.targetPath);
    return false;
  }
  return true;
}

std::uint16_t DosFiles::CloseReplacement(Entry& e) {
  if (!FinishReplacement(e)) {
    if (e.grouped && groupError_ == dos_error::kNone) groupError_ = dos_error::kWriteFault;
    return dos_error::kWriteFault;
  }
  if (e.grouped) {
    group_.push_back(std::move(e.replacement));
    return dos_error::kNone;
  }
  const bool placed = e.newOnly ? e.replacement.PlaceNew() : e.replacement.Place();
  if (placed) return dos_error::kNone;
  const int error = errno;
  if (e.newOnly && error == EEXIST) {
    lastFailure_ = e.targetPath + " is there already";
    return dos_error::kFileExists;
  }
  return Failed(error, "cannot put " + e.targetPath + " in its place");
}

std::uint16_t DosFiles::Close(std::uint16_t handle) {
  Entry* e = Find(handle);
  if (!e) return dos_error::kInvalidHandle;
  std::uint16_t result = dos_error::kNone;
  if (e->replacement.Made()) {
    result = CloseReplacement(*e);
  } else if (e->opened.Close() != 0) {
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
    if (!e.InUse() || !e.grouped) continue;
    // Its text is not known to be whole: it replaces nothing, now or at its close.
    e.grouped = false;
    e.writeFailed = true;
    if (groupError_ == dos_error::kNone) groupError_ = dos_error::kWriteFault;
  }
  std::vector<FileReplacement> group = std::move(group_);
  group_.clear();
  std::uint16_t error = groupError_;
  groupError_ = dos_error::kNone;
  std::size_t failed = 0;
  if (error == dos_error::kNone && !PlaceTogether(group, failed)) {
    error = Failed(errno, "cannot put " + group[failed].Target() + " in its place");
  }
  return error;
}

void DosFiles::AbandonReplacements() {
  grouping_ = false;
  for (Entry& e : table_) {
    if (!e.InUse() || !e.grouped) continue;
    e.grouped = false;
    e.writeFailed = true;
  }
  group_.clear();  // their temporaries go with them
  groupError_ = dos_error::kNone;
}

bool DosFiles::OwnsTemporary(const std::string& path) const {
  const auto same = [&](const FileReplacement& r) { return r.Made() && r.Temporary() == path; };
  return std::any_of(table_.begin(), table_.end(), [&](const Entry& e) { return same(e.replacement); }) ||
         std::any_of(group_.begin(), group_.end(), same);
}

void DosFiles::RemoveAbandonedReplacements(std::string_view dosPath) {
  const HostPath named = ResolveDosPath(dosPath, currentDirectory_, drives_);
  if (!named.parentExists) return;
  // Beside the file a link leads to, where its replacements are made.
  const WriteTarget target = WriteTargetOf(named.path, named.last);
  if (!target.refusal.empty()) return;
  const std::string directory = DirectoryOf(target.path);
  const std::string name = NameOf(target.path);
  std::vector<std::string> abandoned;
  if (!ForEachName(directory, [&](const char* entry, unsigned char) {
        const std::string path = directory + entry;
        if (IsTemporaryOf(entry, name) && !OwnsTemporary(path)) abandoned.push_back(path);
      })) {
    return;
  }
  for (const std::string& path : abandoned) unlink(path.c_str());
  if (!abandoned.empty()) SyncFolder(directory);
}

void DosFiles::SetFileCalls(FileCalls* calls) { calls_ = calls ? calls : &FileCalls::System(); }

std::uint16_t DosFiles::Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  Entry* e = Find(handle);
  if (!e) return dos_error::kInvalidHandle;
  if (!e->readable) return dos_error::kAccessDenied;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = read(e->Fd(), out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? dos_error::kNone : DosErrorFromErrno(errno);
    }
    if (n == 0) break;
    done = static_cast<std::uint16_t>(done + n);
  }
  return dos_error::kNone;
}

std::uint16_t DosFiles::Write(std::uint16_t handle, const void* buffer, std::uint16_t count, std::uint16_t& done) {
  done = 0;
  Entry* e = Find(handle);
  if (!e) return dos_error::kInvalidHandle;
  if (!e->writable) return dos_error::kAccessDenied;
  done = static_cast<std::uint16_t>(WriteAll(e->Fd(), buffer, count, *calls_));
  if (done == count) return dos_error::kNone;
  e->writeFailed = true;
  // A full disk is a short count for DOS, not an error; anything else is a fault.
  const int error = errno;
  Failed(error, "cannot write " + e->targetPath);
  return (error == ENOSPC || error == EFBIG) ? dos_error::kNone : dos_error::kWriteFault;
}

std::uint16_t DosFiles::Seek(std::uint16_t handle, std::int32_t offset, std::uint8_t origin, std::uint32_t& position) {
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
  const off_t at = lseek(e->Fd(), offset, whence);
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

  std::vector<std::string> found;
  const bool listed = ForEachName(directory, [&](const char* entry, unsigned char kind) {
    const std::string entryName = entry;
    if (!hiddenToo && entryName.front() == '.') return;
    if (fnmatch(wanted.c_str(), entryName.c_str(), FNM_CASEFOLD) != 0) return;
    // The entry's kind comes with it on most file systems; only a link (which
    // may lead to a folder) or a kind the file system does not tell is looked at.
    bool folder = kind == DT_DIR;
    if (kind == DT_LNK || kind == DT_UNKNOWN) {
      struct stat st {};
      if (stat((directory + entryName).c_str(), &st) != 0) return;
      folder = S_ISDIR(st.st_mode);
    }
    if (folder && !directoriesToo) return;
    found.push_back(entryName);
  });
  if (!listed) return dos_error::kPathNotFound;
  if (found.empty())
    return wanted.find_first_of("*?") == std::string::npos ? dos_error::kFileNotFound : dos_error::kNoMoreFiles;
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
  if (fcntl(e->Fd(), F_OFD_SETLK, &lock) == 0) return dos_error::kNone;
  return (errno == EAGAIN || errno == EACCES) ? dos_error::kLockViolation : DosErrorFromErrno(errno);
}

void DosFiles::CloseAll() {
  AbandonReplacements();
  // A replacement the program never closed is abandoned: the old file stays.
  for (Entry& e : table_) e = Entry{};
}

}  // namespace platform
