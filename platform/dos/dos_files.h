// DOS file services over POSIX files: the handle table of the running program
// and the INT 21h functions that use it.  Every call gives a DOS error code,
// 0 for success.
//
// Handles 0-4 are the standard devices that DOS opens for every program; they
// are never handed out.  The access bits of an open mode become the POSIX
// access, and a handle does only what it was opened for: writing to a handle
// opened for reading gives "access denied".  The sharing bits are taken as no
// more than that (POSIX has no share modes), so readers never exclude each
// other.  A file without its owner's write permission is a DOS read-only
// file: opening it for writing gives "access denied" whoever runs the door.
//
// Creating a file (3Ch) replaces it whole: the text goes to a temporary file
// in the same directory and takes the file's place in one rename when the
// handle is closed, after every write and the sync succeeded.  Until then
// readers see the old file; after a failure they still do.  The new file
// keeps the mode of the one it replaces (a new one gets the default mode).
//
// Creating a new file (5Bh) makes it the same way, but never replaces one:
// at the close the text takes the name only if nothing has it by then (a
// file made by another program meanwhile gives "file exists"), so readers
// see no file or the whole one.
//
// Creating goes through a symbolic link only to an existing regular file of
// the link's owner (link_target.h): the new text is made beside that file
// and takes its place, the link stays.  3Ch refuses any other link as the
// file to replace, and 6Ch refuses to open one, both with "access denied",
// so a link planted in a folder cannot make the program write outside it.
// Opening an existing file for reading follows links as usual.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_paths.h"
#include "platform/posix/file_calls.h"
#include "platform/posix/file_replacement.h"
#include "platform/posix/unique_fd.h"

namespace platform {

namespace dos_error {
inline constexpr std::uint16_t kNone = 0;
inline constexpr std::uint16_t kInvalidFunction = 1;
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kInvalidAccess = 12;
inline constexpr std::uint16_t kNoMoreFiles = 18;
inline constexpr std::uint16_t kWriteFault = 29;
inline constexpr std::uint16_t kReadFault = 30;
inline constexpr std::uint16_t kSharingViolation = 32;
inline constexpr std::uint16_t kLockViolation = 33;
inline constexpr std::uint16_t kFileExists = 80;
}  // namespace dos_error

// Error code for a POSIX errno, as DOS would report the same failure.
std::uint16_t DosErrorFromErrno(int error, bool parentExists = true);

class DosFiles {
 public:
  static constexpr std::uint16_t kFirstHandle = 5;
  static constexpr std::uint16_t kHandleCount = 20;  // FILES=20

  explicit DosFiles(std::string currentDirectory);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  const std::string& CurrentDirectory() const { return currentDirectory_; }
  std::string HostPathOf(std::string_view dosPath) const;
  // Drive `letter` stands for the host folder `folder` (see dos_paths.h).
  void MapDrive(char letter, std::string folder) { drives_.Map(letter, std::move(folder)); }

  std::uint16_t Create(std::string_view dosPath, std::uint8_t attributes, std::uint16_t& handle);    // 3Ch
  std::uint16_t Open(std::string_view dosPath, std::uint8_t mode, std::uint16_t& handle);            // 3Dh
  std::uint16_t Close(std::uint16_t handle);                                                         // 3Eh
  std::uint16_t Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done);  // 3Fh
  std::uint16_t Write(std::uint16_t handle, const void* buffer, std::uint16_t count,
                      std::uint16_t& done);  // 40h
  // 42h; origin 0 start, 1 current, 2 end.
  std::uint16_t Seek(std::uint16_t handle, std::int32_t offset, std::uint8_t origin, std::uint32_t& position);
  // 4Eh: the first directory entry matching `pattern` ('?' and '*' allowed in
  // the last component).  Attribute bits 02h/04h admit hidden and system
  // files (names starting with '.'), 10h directories.
  std::uint16_t FindFirst(std::string_view pattern, std::uint8_t attributes, std::string& name);
  // 5Bh: creates `dosPath` only where no file is; "file exists" (80) when one is.
  std::uint16_t CreateNew(std::string_view dosPath, std::uint8_t attributes, std::uint16_t& handle);
  // 6Ch with "open if it exists, else create": never truncates, never replaces.
  std::uint16_t OpenOrCreate(std::string_view dosPath, std::uint8_t mode, std::uint16_t& handle);
  // 5Ch: lock or unlock a byte range against other processes (record locks
  // that also work on network file systems).  A conflict gives 33.
  std::uint16_t LockRegion(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);
  std::uint16_t UnlockRegion(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);

  // Not DOS's own: replacements that take their places together.  From
  // BeginReplacements on, closing a file made by 3Ch syncs its new text but
  // leaves the old file standing; CommitReplacements then puts every one of
  // them in place, or none when any write, sync or rename failed (see
  // PlaceTogether in file_replacement.h).
  void BeginReplacements();
  // 0, or the DOS error of the first failure, after which every file of the
  // group is as it was.  A member still open is left out and fails the group.
  std::uint16_t CommitReplacements();
  // The group's new texts are thrown away; the old files stay.
  void AbandonReplacements();
  // Removes the temporaries that creates of `dosPath` left behind because
  // their program ended before the replacement was closed (it crashed).  Only
  // for a caller who knows that no other program is creating the file now.
  void RemoveAbandonedReplacements(std::string_view dosPath);

  // Not DOS's own: what the host said of the last call that failed, in the
  // sysop's words, with the host path ("the folder /srv/bbs/display cannot
  // be written (Permission denied)"); empty when no call has failed.  DOS
  // error numbers lose what the sysop needs to mend it.
  const std::string& LastFailure() const { return lastFailure_; }
  // Why a file at `dosPath` could not be created or replaced, found without
  // trying (a missing folder, a folder or a file this program may not
  // write), in the same words; empty when nothing stands in the way.
  std::string WhyNotWritable(std::string_view dosPath) const;

  // Where writes, syncs and renames go; nullptr for the system's own.
  void SetFileCalls(FileCalls* calls);

  // DOS closes a program's files when it ends.
  void CloseAll();
  int OpenCount() const;

 private:
  struct Entry {
    UniqueFd opened;              // a file opened as it is (3Dh, 6Ch)
    FileReplacement replacement;  // created by 3Ch or 5Bh: put in place by a rename at its close
    bool readable = false;
    bool writable = false;
    bool newOnly = false;      // created by 5Bh: the rename never replaces a file
    bool grouped = false;      // its rename waits for CommitReplacements
    bool writeFailed = false;  // a write of a replacing file went wrong
    std::string targetPath;    // the file's host path

    int Fd() const { return replacement.Made() ? replacement.Fd() : opened.Get(); }
    bool InUse() const { return Fd() >= 0; }
  };

  std::uint16_t SetRegionLock(std::uint16_t handle, short type, std::uint32_t offset, std::uint32_t length);
  Entry* Find(std::uint16_t handle);
  std::uint16_t FreeHandle() const;
  bool FinishReplacement(Entry& e);
  std::uint16_t CloseReplacement(Entry& e);
  bool OwnsTemporary(const std::string& path) const;
  std::uint16_t OpenDescriptor(std::string_view dosPath, std::uint8_t mode, bool create, std::uint16_t& handle);
  std::uint16_t MakeReplacement(std::string_view dosPath, std::uint8_t attributes, bool newOnly, std::uint16_t& handle);
  // Remembers the host's account of a failure, and gives its DOS error.
  std::uint16_t Failed(int error, const std::string& what, bool parentExists = true);

  std::string currentDirectory_;
  DriveMap drives_;
  std::array<Entry, kHandleCount> table_{};
  FileCalls* calls_ = &FileCalls::System();
  bool grouping_ = false;
  std::uint16_t groupError_ = 0;        // the first failure among the group's members
  std::vector<FileReplacement> group_;  // written, synced and closed, waiting for their renames
  std::string lastFailure_;
};

}  // namespace platform
