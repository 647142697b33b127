/*
 * Reads a folder's entries with getdents64 and hands their names to a callback.
 */
#include "platform/dos/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

// Several entries of the longest name the file system allows.
constexpr std::size_t kBufferBytes = 2048;

}  // namespace

bool ForEachName(const std::string& folder, const std::function<void(const char* name, unsigned char kind)>& each) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> buffer(kBufferBytes);
  ssize_t got = 0;
  while ((got = getdents64(fd, buffer.data(), buffer.size())) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        each(entry->d_name, entry->d_type);
      }
      // Records differ in length, so d_reclen leads to the next one, not the size of the struct.
      at += entry->d_reclen;
    }
  }
  close(fd);
  // 0 means the end was reached, -1 an error; names read before an error have already gone to
  // `each`.
  return got == 0;
}

}  // namespace platform
