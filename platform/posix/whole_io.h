// Reads and writes that go on until the whole is moved: the system may take
// or give fewer bytes than asked, or be interrupted by a signal, and both
// are asked again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/posix/file_calls.h"

namespace platform {

// Writes `count` bytes to `fd` through `calls`.  Gives how many went: all of
// them, or fewer when a write failed, errno then saying why (ENOSPC for a
// write that took nothing, as a full disk does).
std::size_t WriteAll(int fd, const void* bytes, std::size_t count, FileCalls& calls = FileCalls::System());

// The same for text; true when all of it went.
inline bool WriteAll(int fd, std::string_view bytes, FileCalls& calls = FileCalls::System()) {
  return WriteAll(fd, bytes.data(), bytes.size(), calls) == bytes.size();
}

enum class ReadAllResult { kRead, kFailed, kTooLarge };

// Reads `fd` to its end into `text`: kFailed with errno when a read fails,
// kTooLarge as soon as there is more than `limit` bytes (a device or a
// runaway file given where a small file belongs never fills the memory).
ReadAllResult ReadAll(int fd, std::size_t limit, std::string& text);

}  // namespace platform
