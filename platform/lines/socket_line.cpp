/*
 * Turns an already connected stream socket, handed over as a descriptor number, into a line, and
 * ends the connection when the line is released.
 */
#include "platform/lines/socket_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

// On failure the descriptor is left open and remains the caller's; on success the line owns it and
// Release closes it.
std::unique_ptr<SocketLine> SocketLine::Adopt(int fd, std::string& error, const LineBuffers& buffers) {
  const std::string name = "descriptor " + std::to_string(fd);
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
    error = name + " is not open";
    return nullptr;
  }
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
    error = name + " is not a socket";
    return nullptr;
  }
  if (type != SOCK_STREAM) {
    error = name + " is not a stream socket";
    return nullptr;
  }
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
    error = name + " is not connected: " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<SocketLine>(new SocketLine(fd, buffers));
}

SocketLine::SocketLine(int fd, const LineBuffers& buffers) : FdLine(buffers) { Attach(fd, fd); }

void SocketLine::Release(int readFd, int) {
  // Shutdown ends the connection even if another process holds a copy of the descriptor, which
  // close alone would not.
  shutdown(readFd, SHUT_RDWR);
  close(readFd);
}

}  // namespace platform
