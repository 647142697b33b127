/*
 * Packs a type byte, a payload and any descriptors into one socket message, and unpacks them at
 * the other end. The two public ways to send share one helper and differ only in whether a full
 * socket makes them wait. Receiving never waits, and it passes the descriptors that arrived on to
 * its caller, except when the peer is gone.
 */
#include "apps/orvandiq-server/messages.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace server {

namespace {

constexpr std::size_t kMaxFds = 4;

bool Send(int socket, char type, const void* payload, std::size_t length, const std::vector<int>& fds, int flags) {
  iovec parts[2] = {{&type, 1}, {const_cast<void*>(payload), length}};
  msghdr header{};
  header.msg_iov = parts;
  // An empty payload leaves the second part out; a payload of 5 bytes travels as 6 with its type.
  header.msg_iovlen = length > 0 ? 2 : 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)] = {};
  if (!fds.empty() && fds.size() <= kMaxFds) {
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
  }
  for (;;) {
    // Without MSG_NOSIGNAL, sending to a peer that is gone would raise SIGPIPE, which by default
    // ends the process.
    const ssize_t sent = sendmsg(socket, &header, flags | MSG_NOSIGNAL);
    if (sent >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool SendMessage(int socket, char type, const void* payload, std::size_t length, const std::vector<int>& fds) {
  return Send(socket, type, payload, length, fds, MSG_DONTWAIT);
}

bool SendMessageWaiting(int socket, char type, const void* payload, std::size_t length, const std::vector<int>& fds) {
  return Send(socket, type, payload, length, fds, 0);
}

bool SendMessage(int socket, char type, const std::string& payload) {
  return SendMessage(socket, type, payload.data(), payload.size());
}

Received ReceiveMessage(int socket, std::size_t maxLength) {
  Received got;
  // One byte more than the payload's limit, for the type in front.
  std::string buffer(maxLength + 1, '\0');
  iovec part{buffer.data(), buffer.size()};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)] = {};
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t n = 0;
  for (;;) {
    // Descriptors arrive marked close-on-exec, so a program started later does not inherit them.
    n = recvmsg(socket, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n >= 0 || errno != EINTR) break;
  }
  if (n < 0) {
    got.result = errno == EAGAIN || errno == EWOULDBLOCK ? Received::Result::kNone : Received::Result::kClosed;
    return got;
  }
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The length counts the header too: for two descriptors of 4 bytes, 8 bytes remain after it,
    // and 8 / 4 gives 2.
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      got.fds.push_back(fd);
    }
  }
  if (n == 0) {
    // An empty datagram never comes from a peer of ours: the peer is gone.
    for (int fd : got.fds) close(fd);
    got.fds.clear();
    got.result = Received::Result::kClosed;
    return got;
  }
  got.result = Received::Result::kMessage;
  got.type = buffer[0];
  // At least the type byte has arrived here, so n - 1 cannot go below zero; a message of the type
  // alone gives an empty payload.
  got.payload.assign(buffer.data() + 1, std::min<std::size_t>(static_cast<std::size_t>(n) - 1, maxLength));
  return got;
}

}  // namespace server
