/*
 * Tries the looked-up addresses one after another with non-blocking sockets and hands the first
 * that connects to FdLine, which then does the reading and writing. An attempt's descriptor sits
 * in connectingFd_ until Connecting learns its outcome; success moves it to connectionFd_, failure
 * closes it and goes on to the next address. At most one of the two is open at a time, and both
 * are -1 once the line has failed or been released.
 */
#include "platform/lines/connect_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

// The name lookup runs to its end before this returns; only the connecting that follows is
// non-blocking.
std::unique_ptr<ConnectLine> ConnectLine::Open(const std::string& host, std::uint16_t port, std::string& error,
                                               const LineBuffers& buffers) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (status != 0) {
    error = "cannot look up " + host + ": " + gai_strerror(status);
    return nullptr;
  }
  std::vector<Address> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    Address address{};
    // Copied because freeaddrinfo below frees the list these pointers lead into.
    std::memcpy(&address.bytes, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  return std::unique_ptr<ConnectLine>(new ConnectLine(std::move(addresses), host, port, buffers));
}

ConnectLine::ConnectLine(std::vector<Address> addresses, std::string host, std::uint16_t port,
                         const LineBuffers& buffers)
    : FdLine(buffers), addresses_(std::move(addresses)), host_(std::move(host)), port_(port) {
  ConnectNext();
}

ConnectLine::~ConnectLine() {
  // Detach restores the descriptor's flags, so it must come before the close; it does not call
  // Release, which leaves connectionFd_ to be closed here.
  Detach();
  if (connectingFd_ >= 0) close(connectingFd_);
  if (connectionFd_ >= 0) close(connectionFd_);
}

std::string ConnectLine::Destination() const { return host_ + " port " + std::to_string(port_); }

void ConnectLine::ConnectNext() {
  while (next_ < addresses_.size()) {
    // next_ moves on before the attempt, so a failed address is not tried again: with two
    // addresses and the first refused, next_ is 1 and the second follows.
    const Address& address = addresses_[next_++];
    const int fd = socket(address.bytes.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      failure_ = std::strerror(errno);
      continue;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address.bytes), address.length) == 0) {
      connectingFd_ = fd;
      Connecting();
      return;
    }
    if (errno == EINPROGRESS) {
      connectingFd_ = fd;
      return;  // poll tells when it is made or refused
    }
    failure_ = std::strerror(errno);
    close(fd);
  }
  if (failure_.empty()) failure_ = "no address to connect to";
}

void ConnectLine::Connecting() {
  const int fd = connectingFd_;
  // Cleared first, since ConnectNext may store the next attempt's descriptor here.
  connectingFd_ = -1;
  int problem = 0;
  socklen_t length = sizeof problem;
  // poll reports a refused connection as ready too; SO_ERROR tells the two apart.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &problem, &length) != 0) problem = errno;
  if (problem != 0) {
    failure_ = std::strerror(problem);
    close(fd);
    ConnectNext();
    return;
  }
  failure_.clear();
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // a keystroke's echo goes at once
  connectionFd_ = fd;
  Attach(fd, fd);
}

bool ConnectLine::WaitUntilSettled(int timeoutMs) {
  while (!Settled()) {
    pollfd watch{connectingFd_, POLLOUT, 0};
    const int ready = poll(&watch, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    Connecting();
  }
  return Connected();
}

void ConnectLine::HangUp() {
  if (connectingFd_ >= 0) {
    close(connectingFd_);
    connectingFd_ = -1;
    // No address is left for a later ConnectNext to try.
    next_ = addresses_.size();
    failure_ = "hung up before the connection was made";
  }
  FdLine::HangUp();
}

void ConnectLine::AddWatches(PollSet& set) {
  if (connectingFd_ >= 0) {
    set.Watch(connectingFd_, POLLOUT, this);
    return;
  }
  FdLine::AddWatches(set);
}

void ConnectLine::OnReady(int fd, short revents) {
  if (fd == connectingFd_) {
    Connecting();
    // Connected (the modem answers), or refused for good: either is news.
    if (Settled()) Notify();
    return;
  }
  FdLine::OnReady(fd, revents);
}

void ConnectLine::Release(int readFd, int) {
  shutdown(readFd, SHUT_RDWR);
  close(readFd);
  // Keeps the destructor from closing the descriptor a second time.
  connectionFd_ = -1;
}

}  // namespace platform
