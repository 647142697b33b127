// The PC's serial port chip: an 8250, 16450, 16550 or 16550A with its eight
// registers at base+0 .. base+7 (uart_registers.h names them and their bits).
//
//   +0 RBR (read) / THR (write); DLL while LCR bit 7 (DLAB) is set
//   +1 IER; DLM while DLAB is set
//   +2 IIR (read) / FCR (write, 16550 and 16550A only)
//   +3 LCR   +4 MCR   +5 LSR   +6 MSR   +7 SCR (not on the 8250)
//
// The chip's serial side is a SerialPeer (a modem, a real serial device, or
// nothing: an empty port, whose status lines all read low).  Bytes written to
// THR go to the peer at once while it is ready; otherwise they wait in THR
// (or the 16-byte transmit FIFO) until PeerReadyToTransmit.  The interrupt
// output is gated by OUT2, as on a PC serial card.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/hw/bus.h"
#include "platform/hw/clock.h"
#include "platform/hw/event_source.h"
#include "platform/hw/serial_peer.h"
#include "platform/hw/uart_registers.h"

namespace platform {

enum class UartKind { k8250, k16450, k16550, k16550A };

const char* UartKindName(UartKind kind);

class Uart final : public IoDevice, public SerialPort, public EventSource {
 public:
  static constexpr int kFifoSize = 16;

  Uart(EventLoop& loop, UartKind kind);
  ~Uart() override;
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;

  UartKind kind() const { return kind_; }

  // What is plugged into the port; nullptr leaves it empty.
  void Plug(SerialPeer* peer);
  SerialPeer* peer() const { return peer_; }
  // Receives the level of the chip's interrupt output after OUT2.
  void SetInterruptOutput(std::function<void(bool)> output);
  bool InterruptOutput() const { return state_.irq; }

  // --- IoDevice: the registers ---
  std::uint8_t In(std::uint16_t offset) override;
  void Out(std::uint16_t offset, std::uint8_t value) override;

  // --- SerialPort: toward the peer ---
  bool CanReceive() const override;
  void Receive(std::uint8_t byte) override;
  void StatusLinesChanged() override;
  void PeerReadyToTransmit() override;

  // --- EventSource: the receive FIFO's character time-out ---
  MicroTime NextDeadline() override;
  void OnTime(MicroTime now) override;

  // Bits per second from the divisor latch (1.8432 MHz crystal).
  std::uint32_t BitsPerSecond() const;
  int ReceiveFifoCount() const { return state_.rx.count; }

 private:
  // Up to kFifoSize bytes in arrival order; while the chip's FIFOs are off
  // only one place is used (RBR, THR).
  struct ByteFifo {
    std::uint8_t bytes[kFifoSize] = {};
    int head = 0;
    int count = 0;

    void Push(std::uint8_t byte);
    std::uint8_t Pop();
    void ReplaceNewest(std::uint8_t byte);
    void Clear();
  };

  // Everything the chip holds: its registers and what stands behind them.
  struct State {
    std::uint16_t divisor = 12;  // DLM:DLL; the BIOS left 9600 bit/s
    std::uint8_t ier = 0;
    std::uint8_t lcr = uart::kLcr8N1;
    std::uint8_t mcr = 0;
    std::uint8_t scr = 0;
    std::uint8_t fcr = 0;           // FIFO enable and trigger level as last written
    std::uint8_t rbr = 0;           // the byte last taken from the receiver, shown again while it is empty
    std::uint8_t lineErrors = 0;    // LSR error bits since the last LSR read
    std::uint8_t msrDeltas = 0;     // MSR delta bits since the last MSR read
    SerialPeer::StatusLines lines;  // CTS, DSR, RI and DCD as last sampled
    ByteFifo rx;                    // the receive FIFO
    MicroTime timeoutAt = kNever;   // when the receive FIFO's character time-out falls due
    bool timeoutPending = false;    // the time-out indication
    ByteFifo tx;                    // the transmit FIFO
    bool thrEmptyPending = false;   // the THR-empty interrupt condition
    bool irq = false;               // the interrupt output, after OUT2

    // What the registers say, which the record alone answers.  The chip asks
    // them at every register access, so they are asked of the record rather
    // than of the chip.
    bool FifoEnabled() const { return fcr & uart::kFcrEnable; }
    bool Dlab() const { return lcr & uart::kLcrDlab; }
    bool Loopback() const { return mcr & uart::kMcrLoopback; }
    int TriggerLevel() const;
    int FifoCapacity() const { return FifoEnabled() ? kFifoSize : 1; }
    std::uint8_t Lsr() const;
    std::uint8_t Msr() const;
    // The interrupt identification for the highest-priority pending condition.
    std::uint8_t PendingIdentification() const;
  };

  // What the peer has been told, so that it hears of changes only; a peer
  // just plugged in has been told nothing.
  struct ControlLines {
    bool dtr;
    bool rts;
    bool operator==(const ControlLines&) const = default;
  };
  struct LineSettings {
    std::uint32_t bitsPerSecond;
    std::uint8_t lineControl;
    bool operator==(const LineSettings&) const = default;
  };

  bool HasFifoHardware() const { return kind_ == UartKind::k16550 || kind_ == UartKind::k16550A; }
  MicroTime CharacterTime() const;

  void StoreReceived(std::uint8_t byte);
  void ClearRx();
  void ClearTx();
  void RestartTimeout();
  void SendWaiting();
  // Status lines as the chip sees them: the peer's, or MCR in loopback.
  SerialPeer::StatusLines CurrentLines() const;
  void SampleLines();
  void TellControlLines();
  void TellLineSettings();
  // Ends every register access: the interrupt line first, then the peer.
  void Settle();
  // The one place that works out the pending interrupt and drives the output.
  void UpdateInterrupt();

  EventLoop& loop_;
  const UartKind kind_;
  SerialPeer* peer_ = nullptr;
  std::function<void(bool)> output_;
  State state_;

  std::optional<ControlLines> toldControlLines_;
  std::optional<LineSettings> toldLineSettings_;
  bool roomMade_ = false;  // this access took bytes from the receiver: the peer hears of it in Settle
  bool sending_ = false;   // inside SendWaiting: a peer's callback must not re-enter it
};

}  // namespace platform
