// A telnet listener for one caller: it listens on a TCP port, takes the first
// connection (the modem "answers" and the line is connected) and stops
// listening, so nobody else can come in on the same door.  The telnet
// protocol is handled by the caller's stream (net/stream/caller_stream.h);
// the door sees plain data.
//
// It listens on the loopback address unless told otherwise: listening on
// every interface ("0.0.0.0" or "::") is the sysop's explicit choice.
//
// A server that answers callers itself hands a session on with Adopt: the
// accepted connection and the stream as the server left it -- the options
// as agreed, the charset -- so the session goes on without a second
// negotiation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/stream/caller_stream.h"
#include "platform/lines/fd_line.h"

namespace platform {

class TelnetLine final : public FdLine {
 public:
  static constexpr const char* kDefaultAddress = "127.0.0.1";

  // Listens on `address` (a numeric address or a host name) and `port` (0
  // for one the system picks); nullptr and a message in `error` on failure.
  static std::unique_ptr<TelnetLine> Listen(const std::string& address, std::uint16_t port, std::string& error,
                                            const LineBuffers& buffers = {});
  // The session on the connected socket `fd`, going on in `stream` (a
  // telnet one); the line owns the socket from then on.  nullptr and a message
  // in `error` when `fd` is no connected stream socket.
  static std::unique_ptr<TelnetLine> Adopt(int fd, const net::CallerStream& stream, std::string& error,
                                           const LineBuffers& buffers = {});
  ~TelnetLine() override;

  std::uint16_t LocalPort() const { return port_; }
  const std::string& ListenAddress() const { return address_; }
  bool Listening() const { return listenFd_ >= 0; }
  // Blocks until a caller connects or `timeoutMs` passes (-1: no limit);
  // true when one is connected.
  bool WaitForCaller(int timeoutMs);

  void AddWatches(PollSet& set) override;
  void OnReady(int fd, short revents) override;

 protected:
  void Release(int readFd, int writeFd) override;
  void Received(const std::uint8_t* bytes, std::size_t n) override;
  std::size_t ReadRoom() const override;
  void Encode(std::uint8_t byte) override;
  std::size_t EncodedSize() const override { return stream_.MaxEncoded(); }

 private:
  TelnetLine(int listenFd, std::string address, std::uint16_t port, const LineBuffers& buffers);
  TelnetLine(int connectionFd, const net::CallerStream& stream, const LineBuffers& buffers);
  // Takes a waiting connection; true when the caller is on line.
  bool Accept();

  int listenFd_;
  int connectionFd_ = -1;
  std::string address_;
  std::uint16_t port_;
  net::CallerStream stream_{net::Protocol::kTelnet, net::Charset::kCp437};
};

}  // namespace platform
