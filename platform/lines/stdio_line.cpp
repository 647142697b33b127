/*
 * Closes the two sides of a caller's line in place, giving a descriptor that serves both sides one
 * closing only.
 */
#include "platform/lines/stdio_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

void CloseInPlace(int fd) {
  shutdown(fd, SHUT_RDWR);  // fails harmlessly on anything but a socket
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    // Closes the old file and reuses its number in one step.
    dup2(null, fd);
    close(null);
  } else {
    close(fd);
  }
}

}  // namespace

StdioLine::StdioLine(int inputFd, int outputFd, const LineBuffers& buffers) : FdLine(buffers) {
  Attach(inputFd, outputFd);
}

void StdioLine::Release(int readFd, int writeFd) {
  CloseInPlace(readFd);
  if (writeFd != readFd) CloseInPlace(writeFd);
}

}  // namespace platform
