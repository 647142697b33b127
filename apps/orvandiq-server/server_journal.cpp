/*
 * Puts the local time in front of each journal line and hands it to the platform's journal, which
 * writes to standard error; opening a journal file swaps what that descriptor refers to.
 */
#include "apps/orvandiq-server/server_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/pc/journal.h"

namespace server {

void Journal(std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  platform::JournalLine(std::string(stamp) + std::string(text));
}

bool OpenJournalFile(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) {
    error = "cannot open the journal " + path + ": " + std::strerror(errno);
    return false;
  }
  // The journal writes go to standard error, which is now the file.
  dup2(fd, STDERR_FILENO);
  // The descriptor dup2 made stays open, without the close-on-exec flag.
  close(fd);
  return true;
}

}  // namespace server
