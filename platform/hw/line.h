// A connection to the caller behind a modem: standard input/output, a socket,
// a telnet session or a scripted peer in a test.
//
// Output is buffered and handed to the system in bursts (when the buffer is
// large, and in Flush before the machine blocks); CanSend turns false when the
// buffer is full, which the modem shows the UART as CTS low.  Input is read
// from the system only while the receive buffer has room, so a caller who
// floods feels back-pressure instead of growing memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hw/event_source.h"

namespace platform {

class LineListener {
 public:
  virtual ~LineListener() = default;
  // Bytes arrived, room to send opened, or the connection came or went.
  virtual void LineChanged() = 0;
};

class Line : public EventSource {
 public:
  virtual bool Connected() const = 0;
  // Received bytes waiting to be taken.
  virtual std::size_t Available() const = 0;
  // The oldest received byte; only when Available() is not 0.
  virtual std::uint8_t Take() = 0;
  virtual bool CanSend() const = 0;
  virtual void Send(std::uint8_t byte) = 0;
  // Ends the connection from this side.
  virtual void HangUp() = 0;

  void SetListener(LineListener* listener) { listener_ = listener; }

 protected:
  void Notify() {
    if (listener_) listener_->LineChanged();
  }

 private:
  LineListener* listener_ = nullptr;
};

}  // namespace platform
