// The PC's interrupt controllers and serial ports, put on a machine:
// the 8259 pair at 20h/A0h and COM1-COM4 at 3F8h (IRQ 4), 2F8h (IRQ 3),
// 3E8h (IRQ 4) and 2E8h (IRQ 3).  Ports that share a line drive it together.
//
// Each port's UART kind is chosen at construction; a peer (a modem, a real
// serial device) is plugged in with Plug.  A port with nothing plugged in
// reads all its modem-status lines low: no carrier.  A port is plugged as a
// host leaves a line it answered: DTR and RTS up.
#pragma once

#include <array>
#include <memory>

#include "platform/hw/pic8259.h"
#include "platform/hw/serial_peer.h"
#include "platform/hw/uart.h"

namespace platform {

class Machine;

class PcBoard {
 public:
  static constexpr int kPorts = 4;
  using UartKinds = std::array<UartKind, kPorts>;
  static constexpr UartKinds kAll16550A = {UartKind::k16550A, UartKind::k16550A, UartKind::k16550A, UartKind::k16550A};

  // Maps the devices, makes the PIC pair the machine's interrupt controller
  // and the UARTs its event sources; the destructor takes all of it away.
  explicit PcBoard(Machine& machine, const UartKinds& kinds = kAll16550A);
  ~PcBoard();
  PcBoard(const PcBoard&) = delete;
  PcBoard& operator=(const PcBoard&) = delete;

  static std::uint16_t BaseAddress(int com);  // com 1-4
  static int IrqLine(int com);

  // `com` 1-4; nullptr unplugs.  The peer must outlive the board or be unplugged first.
  void Plug(int com, SerialPeer* peer);
  Uart& Com(int com) { return *uarts_[static_cast<std::size_t>(com - 1)]; }
  Pic8259Pair& Pic() { return pic_; }

 private:
  void DriveLine(int com, bool level);

  Machine& machine_;
  Pic8259Pair pic_;
  std::array<std::unique_ptr<Uart>, kPorts> uarts_;
  std::array<bool, kPorts> levels_{};
};

}  // namespace platform
