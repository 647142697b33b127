// A file replaced whole.  Its new text is written to a temporary file beside
// it (".NAME.XXXXXX", in the same folder, so that a rename can move it),
// synced to the disk, and renamed into the file's place: a reader at any
// moment finds the old file or the new one whole, never a part.  Until the
// rename the old file stands; after any failure it still does, and the
// temporary is gone.  A crash can leave a temporary behind (IsTemporaryOf
// knows one), never a part of a file.
//
// The host bridge, the question tool and the DOS file services of the door
// all replace their files so; DOS adds replacements that take their places
// together (PlaceTogether).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/file_calls.h"
#include "platform/posix/unique_fd.h"

namespace platform {

// The mode a new file gets, as any other program's would: 0666 less the umask.
mode_t NewFileMode();
// The mode of the file at `path` to give its replacement: its own when it is
// a regular file (the name's, not that of what a link there points at, since
// the rename replaces the name), else NewFileMode().
mode_t ModeToKeep(const std::string& path);

// Whether a folder entry is a temporary of a replacement of `name`:
// "." + the name in any letter case + "." + six letters or digits.
bool IsTemporaryOf(std::string_view entry, std::string_view name);

// Makes a folder's renames and removals last.  Its failure is not reported:
// the files are in their places by then, and a program could do nothing
// about it.
void SyncFolder(const std::string& folder);

class FileReplacement {
 public:
  FileReplacement() = default;
  // Makes the temporary beside `target` with `mode`; not Made() when it
  // cannot, errno saying why.  Its writes, its sync and its rename go
  // through `calls`.
  FileReplacement(const std::string& target, mode_t mode, FileCalls& calls = FileCalls::System());
  // A replacement neither placed nor handed on is abandoned: the old file stays.
  ~FileReplacement() { Abandon(); }
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Whether it holds a temporary (until it is placed or abandoned).
  bool Made() const { return !temporary_.empty(); }
  // The temporary's descriptor while its text is written, else -1.
  int Fd() const { return fd_.Get(); }
  const std::string& Target() const { return target_; }
  const std::string& Temporary() const { return temporary_; }

  // Syncs and closes the temporary: its text is whole on the disk.  False,
  // errno saying why, when it may not be; the replacement is then abandoned.
  bool Finish();
  // The finished text takes the target's place.  False, errno saying why,
  // when the rename failed; the replacement is then abandoned.
  bool Place();
  // The same, but only where no file has the name by then: EEXIST when one
  // does.  On a file system that cannot rename without replacing, by a link.
  bool PlaceNew();
  // The new text is thrown away: the old file stays.
  void Abandon();

  // Puts every finished replacement of `group` in its place, or none: a
  // rename that fails takes back the ones before it (renames by swapping
  // the two names, the old text kept under the temporary name until the
  // whole group stands).  Only a crash between two of the renames leaves
  // some files new and others old; on a file system that cannot swap two
  // names the files are renamed one by one, and a failed rename cannot take
  // back the ones before it.  False, errno saying why and `failed` the index
  // of the one whose rename failed, when they are not in place.  Either way
  // the group is spent: its members are placed or abandoned, their targets
  // still named.
  friend bool PlaceTogether(std::vector<FileReplacement>& group, std::size_t& failed);

 private:
  void Forget();

  std::string target_;
  std::string temporary_;  // empty: none
  UniqueFd fd_;
  FileCalls* calls_ = &FileCalls::System();
};

bool PlaceTogether(std::vector<FileReplacement>& group, std::size_t& failed);

// Where a replacement of a whole file stopped, and why.
struct ReplaceFailure {
  enum class Step { kTemporary, kText, kPlace };
  Step step = Step::kTemporary;  // making the temporary, writing and syncing its text, or the rename
  int error = 0;                 // errno
};

// Replaces the file at `target` by `text`, the new file with `mode`.
// Nothing when it is done; else where it stopped, the old file as it was and
// no temporary left.
std::optional<ReplaceFailure> ReplaceFile(const std::string& target, std::string_view text, mode_t mode,
                                          FileCalls& calls = FileCalls::System());

}  // namespace platform
