/*
 * Forwards each virtual call to its system call, leaving errno as set; System() hands out one
 * shared instance, and relative rename paths start from the working directory.
 */
#include "platform/posix/file_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace platform {

ssize_t FileCalls::Write(int fd, const void* bytes, std::size_t count) { return write(fd, bytes, count); }

int FileCalls::Sync(int fd) { return fsync(fd); }

int FileCalls::Rename(const char* from, const char* to, unsigned flags) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

FileCalls& FileCalls::System() {
  static FileCalls system;
  return system;
}

}  // namespace platform
