// The BWDOORS.DAT of a node: the twenty DOS text lines the door reads, for
// the caller the node serves, written so that the door never sees half a
// file (a temporary, flushed to disk, then renamed over the old one).
#pragma once

#include <string>

namespace server {

struct DropFileFacts {
  std::string name;  // already checked: printable CP437, no line end
  long rate = 38400;
  int comPort = 1;
  bool ansi = false;
  int security = 10;
  int minutes = 60;
};

// False and the reason in `error` when the file cannot be written.
bool WriteNodeDropFile(const std::string& path, const DropFileFacts& facts, std::string& error);

}  // namespace server
