#include "apps/orvandiq-server/node_drop_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace server {

bool WriteNodeDropFile(const std::string& path, const DropFileFacts& facts, std::string& error) {
  const std::string lines[20] = {
      "0",                                   // the status line is shown
      facts.name,                            // the caller
      "", "",                                // phone, city
      std::to_string(facts.rate),            // connect rate; 0 would be local
      std::to_string(facts.comPort),         // the port the caller is on
      "0", "0", "",
      facts.ansi ? "TRUE" : "FALSE",         // ANSI graphics
      std::to_string(facts.security),
      "0", "0",
      std::to_string(facts.minutes),         // minutes left
      "0", "0", "FALSE", "FALSE",
      "FALSE",                               // the port rate below is the one opened
      std::to_string(facts.rate),
  };
  std::string text;
  for (const std::string& line : lines) {
    for (char c : line) {
      // Only the name comes from outside; it is checked, this is the last guard.
      text.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
    }
    text += "\r\n";
  }
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write " + temporary + ": " + std::strerror(errno);
    return false;
  }
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  const int saved = errno;
  close(fd);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(written ? errno : saved);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace server
