// The line the door's modem sees for a caller by SSH: the session's channel
// as a byte stream, with the bounded receive and send buffers every line
// has.  CanSend turns false when the send buffer is full (the modem shows
// the UART CTS low), and the buffer is handed to the session only while the
// session can take it, so a caller who stops reading holds the door up as a
// slow modem would, with bounded memory.  The end of the session is loss
// of carrier.
#pragma once

#include <memory>

#include "net/bytes/byte_ring.h"
#include "platform/hw/line.h"
#include "platform/lines/fd_line.h"
#include "platform/ssh/ssh_session.h"

namespace platform {

class SshLine final : public Line {
 public:
  SshLine(std::unique_ptr<SshSession> session, const LineBuffers& buffers = {});
  ~SshLine() override;
  SshLine(const SshLine&) = delete;
  SshLine& operator=(const SshLine&) = delete;

  SshSession& session() { return *session_; }
  // The exit status the client is told when the line hangs up (the door's exit code).
  void SetExitStatus(int status) { exitStatus_ = status; }

  // --- Line ---
  bool Connected() const override;
  std::size_t Available() const override { return rx_.Size(); }
  std::uint8_t Take() override;
  bool CanSend() const override;
  void Send(std::uint8_t byte) override;
  void HangUp() override;

  // --- EventSource ---
  void AddWatches(PollSet& set) override;
  void OnReady(int fd, short revents) override;
  MicroTime NextDeadline() override;
  void OnTime(MicroTime now) override;
  void Flush() override;
  void Finish() override;

 private:
  // Takes what the session has for the receive buffer; true when it took any.
  bool Receive();
  // Hands the session what it takes of the send buffer.
  void Transmit();
  // Tells the modem what changed: bytes, room, or the end of the call.
  void Changed();

  std::unique_ptr<SshSession> session_;
  LineBuffers limits_;
  net::ByteRing rx_;
  net::ByteRing tx_;
  int exitStatus_ = 0;
  bool wasFull_ = false;  // CanSend was false: room opening is news
  bool wasConnected_ = false;
  bool hungUp_ = false;
};

}  // namespace platform
