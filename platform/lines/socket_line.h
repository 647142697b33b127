// The caller on a connected socket the host handed the door by number, as
// hosts of the DOOR32 kind do.  Hanging up shuts the connection down; when
// the door just ends, the socket is left to the host as it was found.
#pragma once

#include <memory>
#include <string>

#include "platform/lines/fd_line.h"

namespace platform {

class SocketLine final : public FdLine {
 public:
  // The line on descriptor `fd`, which must be a connected stream socket;
  // otherwise nullptr and a message in `error`.
  static std::unique_ptr<SocketLine> Adopt(int fd, std::string& error, const LineBuffers& buffers = {});

 protected:
  void Release(int readFd, int writeFd) override;

 private:
  SocketLine(int fd, const LineBuffers& buffers);
};

}  // namespace platform
