/*
 * Opens a listening socket by trying the addresses a name resolves to until one can be bound and
 * listened on, and puts a connected peer's address into text. ListenTcp hands the open descriptor
 * to its caller, who must close it.
 */
#include "platform/lines/tcp_listen.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

int ListenTcp(const std::string& address, std::uint16_t port, int backlog, std::uint16_t& boundPort,
              std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int status = getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
  if (status != 0) {
    error = "cannot listen on " + address + ": " + gai_strerror(status);
    return -1;
  }
  int fd = -1;
  std::string lastError = "no address";
  // Setting fd back to -1 keeps the loop going; the first success ends it. lastError keeps the
  // reason of the latest failure only.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = std::strerror(errno);
      continue;
    }
    const int on = 1;
    // Lets the port be bound again while old connections linger in TIME_WAIT after a restart.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, backlog) != 0) {
      lastError = std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    error = "cannot listen on " + address + " port " + service + ": " + lastError;
    return -1;
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  // With port 0 the system's choice is known only after the bind, so it is read back.
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                          : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return fd;
}

std::string PeerAddress(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "?";
  char host[NI_MAXHOST];
  // NI_NUMERICHOST keeps this from waiting on a name server.
  if (getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
    return "?";
  }
  return host;
}

}  // namespace platform
