// The RS-232 side of a UART: what is plugged into a COM port.  A modem model
// (with a line behind it) or a real serial device.
//
// The UART tells its peer about DTR/RTS and the line settings, and hands it
// the bytes it sends; the peer hands the UART received bytes only while the
// UART has room for them, and tells it when its status lines change.
#pragma once

#include <cstdint>

namespace platform {

// The UART as its peer sees it.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Room for one more received byte without an overrun.
  virtual bool CanReceive() const = 0;
  // A byte arrives on the receive line.
  virtual void Receive(std::uint8_t byte) = 0;
  // CTS, DSR, RI or DCD may have changed: the UART reads Lines() again.
  virtual void StatusLinesChanged() = 0;
  // The peer can take a byte again: a byte held in THR may go now.
  virtual void PeerReadyToTransmit() = 0;
};

class SerialPeer {
 public:
  struct StatusLines {
    bool cts = false;
    bool dsr = false;
    bool ri = false;
    bool dcd = false;
  };

  virtual ~SerialPeer() = default;
  virtual void Connect(SerialPort* port) = 0;  // nullptr detaches
  virtual StatusLines Lines() const = 0;
  virtual void ControlLinesChanged(bool dtr, bool rts) = 0;
  // The divisor or the line control register changed.
  virtual void LineSettingsChanged(std::uint32_t /*bitsPerSecond*/, std::uint8_t /*lineControl*/) {}
  virtual bool ReadyToTransmit() const = 0;
  virtual void Transmit(std::uint8_t byte) = 0;
  // The UART has room again after the door read a byte.  This may come from
  // inside the door's interrupt service, which reads RBR until the FIFO is
  // empty: hand over the next bytes later (at the next OnTime), not from here.
  virtual void ReceiverHasRoom() = 0;
};

}  // namespace platform
