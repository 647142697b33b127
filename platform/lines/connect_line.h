// A connect-back line: the host listens on a TCP port for this node and the
// door connects to it, as hosts do whose door runner bridges the caller's
// socket itself.  The connection is made without blocking the machine; until
// it is up the line shows no carrier, and a refused or failed connection
// stays without one.  The end of the connection is loss of carrier; hanging
// up closes it.  The stream is plain: every byte as it is, no protocol.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/lines/fd_line.h"

namespace platform {

class ConnectLine final : public FdLine {
 public:
  // Looks `host` up (a numeric address or a name such as localhost) and
  // starts connecting to `port`; nullptr and a message in `error` when the
  // name cannot be looked up.  Each of the name's addresses is tried in turn.
  static std::unique_ptr<ConnectLine> Open(const std::string& host, std::uint16_t port, std::string& error,
                                           const LineBuffers& buffers = {});
  ~ConnectLine() override;

  // Connected, or no address took the connection.
  bool Settled() const { return connectingFd_ < 0; }
  // Why the connection could not be made; empty while it may still be.
  const std::string& Failure() const { return failure_; }
  // "HOST port PORT", for messages.
  std::string Destination() const;
  // Blocks until the line is settled or `timeoutMs` passes (-1: no limit);
  // true when connected.
  bool WaitUntilSettled(int timeoutMs);

  void HangUp() override;
  void AddWatches(PollSet& set) override;
  void OnReady(int fd, short revents) override;

 protected:
  void Release(int readFd, int writeFd) override;

 private:
  struct Address {
    sockaddr_storage bytes;
    socklen_t length;
  };

  ConnectLine(std::vector<Address> addresses, std::string host, std::uint16_t port, const LineBuffers& buffers);
  // Starts on the next address; the connection may be made at once.
  void ConnectNext();
  // The connection attempt on connectingFd_ has ended.
  void Connecting();

  std::vector<Address> addresses_;
  std::size_t next_ = 0;
  std::string host_;
  std::uint16_t port_;
  int connectingFd_ = -1;
  int connectionFd_ = -1;
  std::string failure_;
};

}  // namespace platform
