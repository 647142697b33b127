/*
 * Carries one telnet call over a socket, either accepted from a listening one or adopted already
 * connected. listenFd_ tells the stages apart: while it is 0 or more, polling waits for a caller,
 * and once Accept sets it to -1 the base class's watches take over. Received and Encode pass the
 * bytes through stream_, which turns telnet data into plain bytes and back.
 */
#include "platform/lines/telnet_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/lines/tcp_listen.h"

namespace platform {

std::unique_ptr<TelnetLine> TelnetLine::Listen(const std::string& address, std::uint16_t port, std::string& error,
                                               const LineBuffers& buffers) {
  // One caller: a queue of one is enough.
  std::uint16_t boundPort = 0;
  const int fd = ListenTcp(address, port, 1, boundPort, error);
  if (fd < 0) return nullptr;
  return std::unique_ptr<TelnetLine>(new TelnetLine(fd, address, boundPort, buffers));
}

TelnetLine::TelnetLine(int listenFd, std::string address, std::uint16_t port, const LineBuffers& buffers)
    : FdLine(buffers), listenFd_(listenFd), address_(std::move(address)), port_(port) {}

std::unique_ptr<TelnetLine> TelnetLine::Adopt(int fd, const net::CallerStream& stream, std::string& error,
                                              const LineBuffers& buffers) {
  int type = 0;
  socklen_t length = sizeof type;
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  // SO_TYPE fails on a descriptor that is no socket, and getpeername fails on one with no peer,
  // such as a listening socket. After a refusal fd is still open and the caller's to close.
  if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
    error = "descriptor " + std::to_string(fd) + " is no connected stream socket";
    return nullptr;
  }
  return std::unique_ptr<TelnetLine>(new TelnetLine(fd, stream, buffers));
}

TelnetLine::TelnetLine(int connectionFd, const net::CallerStream& stream, const LineBuffers& buffers)
    : FdLine(buffers), listenFd_(-1), port_(0), stream_(stream) {
  const int on = 1;
  setsockopt(connectionFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // No stream_.Open here, unlike in Accept: the copied stream goes on from where it was.
  connectionFd_ = connectionFd;
  Attach(connectionFd, connectionFd);
}

TelnetLine::~TelnetLine() {
  Detach();
  if (connectionFd_ >= 0) close(connectionFd_);
  if (listenFd_ >= 0) close(listenFd_);
}

bool TelnetLine::Accept() {
  // Without a listening socket there is nothing to accept, so an adopted or answered line just
  // reports whether it is attached.
  if (listenFd_ < 0) return Attached();
  const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return false;  // EAGAIN, or a caller who gave up before we looked
  // One caller per door: nobody else gets in once the call is answered.
  close(listenFd_);
  listenFd_ = -1;
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a keystroke's echo goes at once
  connectionFd_ = fd;
  Attach(fd, fd);
  stream_.Open(sendBuffer(), false);
  Flush();
  return true;
}

bool TelnetLine::WaitForCaller(int timeoutMs) {
  while (listenFd_ >= 0) {
    pollfd watch{listenFd_, POLLIN, 0};
    const int ready = poll(&watch, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // A caller who has gone by now leaves listenFd_ open, and the loop polls again.
    Accept();
  }
  return Connected();
}

void TelnetLine::AddWatches(PollSet& set) {
  if (listenFd_ >= 0) {
    set.Watch(listenFd_, POLLIN, this);
    return;
  }
  FdLine::AddWatches(set);
}

void TelnetLine::OnReady(int fd, short revents) {
  if (fd == listenFd_) {
    if (Accept()) Notify();  // the modem answers
    return;
  }
  FdLine::OnReady(fd, revents);
}

void TelnetLine::Release(int readFd, int) {
  shutdown(readFd, SHUT_RDWR);
  close(readFd);
  // Keeps the destructor from closing the same number twice.
  connectionFd_ = -1;
}

void TelnetLine::Received(const std::uint8_t* bytes, std::size_t n) {
  // Telnet commands may need a reply, which goes into the send buffer.
  stream_.Decode(bytes, n, receiveBuffer(), sendBuffer());
}

// Decoding can fill both buffers, so the room in both limits a read.
std::size_t TelnetLine::ReadRoom() const { return stream_.ReadRoom(receiveBuffer().Room(), sendBuffer().Room()); }

void TelnetLine::Encode(std::uint8_t byte) { stream_.Encode(byte, sendBuffer()); }

}  // namespace platform
