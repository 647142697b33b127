#include "platform/pc/journal.h"

#include <unistd.h>

#include <string>

namespace platform {

void JournalLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  // One write, so lines of several nodes sharing the stream never interleave.
  const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  static_cast<void>(written);
}

}  // namespace platform
