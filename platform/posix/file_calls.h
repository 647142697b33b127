// The system calls by which a file's new text goes to the disk: write, sync
// and rename.  They stand behind one interface so that a test can make any
// one of them fail as a full or failing disk would, and see what a program
// is left with.  Results and errno are those of the POSIX calls.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace platform {

class FileCalls {
 public:
  virtual ~FileCalls() = default;

  virtual ssize_t Write(int fd, const void* bytes, std::size_t count);
  virtual int Sync(int fd);
  // renameat2 on paths: flags 0 replaces `to`, RENAME_EXCHANGE swaps the two.
  virtual int Rename(const char* from, const char* to, unsigned flags);

  // The calls as the system makes them.
  static FileCalls& System();
};

}  // namespace platform
