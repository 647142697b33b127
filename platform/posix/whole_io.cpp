/*
 * Moves whole buffers over a descriptor, carrying on after short transfers and retrying calls that
 * a signal interrupted before they moved anything.
 */
#include "platform/posix/whole_io.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

std::size_t WriteAll(int fd, const void* bytes, std::size_t count, FileCalls& calls) {
  const auto* from = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = calls.Write(fd, from + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so the caller would otherwise read a stale one.
      if (n == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

ReadAllResult ReadAll(int fd, std::size_t limit, std::string& text) {
  text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadAllResult::kFailed;
    if (n == 0) return ReadAllResult::kRead;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked after the append, so `text` may exceed `limit` by up to one buffer, 65536 bytes.
    if (text.size() > limit) return ReadAllResult::kTooLarge;
  }
}

}  // namespace platform
