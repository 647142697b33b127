// What stands in a COM port that has nothing plugged in, where a caller was
// meant to be: no carrier, and every byte sent lost, as with an empty port;
// but the first time the door raises DTR on it -- it opens the port for a
// caller -- the sysop's journal gets `notice`, which says why the port is
// empty and what to do, for the visit will end at once as on a lost carrier;
// and the end's reason says `why` ("COM1 had no caller: ...").  Plug it into
// the UART itself (Uart::Plug), which leaves DTR down.
#pragma once

#include <string>

#include "platform/hw/serial_peer.h"

namespace platform {

class EmptyPort final : public SerialPeer {
 public:
  EmptyPort(std::string notice, std::string why) : notice_(std::move(notice)), why_(std::move(why)) {}

  void Connect(SerialPort*) override {}
  StatusLines Lines() const override { return {}; }
  void ControlLinesChanged(bool dtr, bool rts) override;
  bool ReadyToTransmit() const override { return true; }
  void Transmit(std::uint8_t) override {}
  void ReceiverHasRoom() override {}

 private:
  std::string notice_;
  std::string why_;
  bool told_ = false;
};

}  // namespace platform
