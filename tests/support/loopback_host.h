// A host that listens on 127.0.0.1 for its node to connect back, on a port
// the system picks, and plays the caller on the connection it takes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/patience.h"

namespace testing_support {

class LoopbackHost {
 public:
  LoopbackHost() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackHost() {
    CloseCaller();
    if (listener_ >= 0) close(listener_);
  }
  std::uint16_t port() const { return port_; }
  // Takes the node's connection; false when none came within the patience.
  bool Accept() {
    pollfd watch{listener_, POLLIN, 0};
    if (poll(&watch, 1, kPatienceMs) != 1) return false;
    caller_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return caller_ >= 0;
  }
  // Stops listening, so that the port refuses connections.
  void StopListening() {
    close(listener_);
    listener_ = -1;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(send(caller_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `want` bytes have come, the connection ends or the patience
  // runs out.
  std::string Read(std::size_t want) {
    std::string got;
    char buffer[4096];
    while (got.size() < want) {
      pollfd watch{caller_, POLLIN, 0};
      if (poll(&watch, 1, kPatienceMs) != 1) break;
      const ssize_t n = recv(caller_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Reads until `text` has come; everything read so far is in Received().
  bool WaitFor(const std::string& text) {
    char buffer[4096];
    while (received_.find(text) == std::string::npos) {
      pollfd watch{caller_, POLLIN, 0};
      if (poll(&watch, 1, kPatienceMs) != 1) return false;
      const ssize_t n = recv(caller_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Reads until the node closes the connection.
  bool WaitForEnd() {
    char buffer[4096];
    for (;;) {
      pollfd watch{caller_, POLLIN, 0};
      if (poll(&watch, 1, kPatienceMs) != 1) return false;
      const ssize_t n = recv(caller_, buffer, sizeof buffer, 0);
      if (n <= 0) return n == 0;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  const std::string& Received() const { return received_; }
  void CloseCaller() {
    if (caller_ >= 0) close(caller_);
    caller_ = -1;
  }

 private:
  int listener_ = -1;
  int caller_ = -1;
  std::uint16_t port_ = 0;
  std::string received_;
};

}  // namespace testing_support
