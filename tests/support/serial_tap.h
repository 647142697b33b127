// Serial peers for tests of the door's transmit side: a cable whose CTS the
// test sets by hand, and a tap that records what the UART hands a peer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hw/serial_peer.h"
#include "platform/pc/machine.h"

namespace testing_support {

struct SerialEvent {
  platform::MicroTime time;
  std::string what;  // "DTR0", "DTR1" or the byte sent
  bool operator==(const SerialEvent&) const = default;
};

// A plain cable: DSR and DCD up, CTS as the test sets it; every byte is taken.
class CablePeer final : public platform::SerialPeer {
 public:
  explicit CablePeer(platform::Machine& machine) : machine_(machine) {}
  void Connect(platform::SerialPort* port) override { port_ = port; }
  StatusLines Lines() const override { return {cts_, true, false, true}; }
  void ControlLinesChanged(bool, bool) override {}
  bool ReadyToTransmit() const override { return true; }
  void Transmit(std::uint8_t byte) override {
    sent.push_back(static_cast<char>(byte));
    times.push_back(machine_.clock().Now());
  }
  void ReceiverHasRoom() override {}

  void SetCts(bool cts) {
    cts_ = cts;
    port_->StatusLinesChanged();
  }
  platform::SerialPort* port() { return port_; }

  std::string sent;
  std::vector<platform::MicroTime> times;

 private:
  platform::Machine& machine_;
  platform::SerialPort* port_ = nullptr;
  bool cts_ = true;
};

// Passes everything to `inner` and records DTR changes and bytes sent.
class TapPeer final : public platform::SerialPeer {
 public:
  TapPeer(platform::Machine& machine, platform::SerialPeer& inner) : machine_(machine), inner_(inner) {}
  void Connect(platform::SerialPort* port) override { inner_.Connect(port); }
  StatusLines Lines() const override { return inner_.Lines(); }
  void ControlLinesChanged(bool dtr, bool rts) override {
    if (dtr != dtr_) events.push_back({machine_.clock().Now(), dtr ? "DTR1" : "DTR0"});
    dtr_ = dtr;
    inner_.ControlLinesChanged(dtr, rts);
  }
  void LineSettingsChanged(std::uint32_t bps, std::uint8_t lc) override { inner_.LineSettingsChanged(bps, lc); }
  bool ReadyToTransmit() const override { return inner_.ReadyToTransmit(); }
  void Transmit(std::uint8_t byte) override {
    events.push_back({machine_.clock().Now(), std::string(1, static_cast<char>(byte))});
    inner_.Transmit(byte);
  }
  void ReceiverHasRoom() override { inner_.ReceiverHasRoom(); }

  std::vector<SerialEvent> events;

 private:
  platform::Machine& machine_;
  platform::SerialPeer& inner_;
  bool dtr_ = true;
};

}  // namespace testing_support
