// The PC's serial port chip: an 8250, 16450, 16550 or 16550A with its eight
// registers at base+0 .. base+7.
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

#include "platform/hw/bus.h"
#include "platform/hw/clock.h"
#include "platform/hw/event_source.h"
#include "platform/hw/serial_peer.h"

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
  bool InterruptOutput() const { return irqOut_; }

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
  int ReceiveFifoCount() const { return rxCount_; }

 private:
  bool HasFifoHardware() const { return kind_ == UartKind::k16550 || kind_ == UartKind::k16550A; }
  static constexpr std::uint8_t kMcrLoop = 0x10;
  bool Loopback() const { return mcr_ & kMcrLoop; }
  int TriggerLevel() const;
  int RxCapacity() const { return fifoEnabled_ ? kFifoSize : 1; }
  int TxCapacity() const { return fifoEnabled_ ? kFifoSize : 1; }
  MicroTime CharacterTime() const;

  std::uint8_t ReadRbr();
  void WriteThr(std::uint8_t value);
  void WriteFcr(std::uint8_t value);
  void WriteMcr(std::uint8_t value);
  std::uint8_t ReadIir();
  std::uint8_t Lsr() const;
  std::uint8_t ReadLsr();
  std::uint8_t ReadMsr();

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
  // The one place that works out the pending interrupt and drives the output.
  void UpdateInterrupt();
  // The interrupt identification for the highest-priority pending condition.
  std::uint8_t PendingIdentification() const;

  EventLoop& loop_;
  const UartKind kind_;
  SerialPeer* peer_ = nullptr;
  std::function<void(bool)> output_;
  bool irqOut_ = false;

  // Registers.
  std::uint16_t divisor_ = 12;  // the BIOS left 9600 bit/s
  std::uint8_t ier_ = 0;
  std::uint8_t lcr_ = 0x03;  // 8N1
  std::uint8_t mcr_ = 0;
  std::uint8_t scr_ = 0;
  std::uint8_t fcr_ = 0;  // trigger bits and FIFO enable as last written
  bool fifoEnabled_ = false;
  std::uint8_t lineErrors_ = 0;  // LSR bits 1-4 since the last LSR read
  std::uint8_t msrDeltas_ = 0;   // MSR bits 0-3 since the last MSR read
  SerialPeer::StatusLines lines_;

  // Receive FIFO (one place deep while the FIFO is off: RBR).
  std::uint8_t rx_[kFifoSize] = {};
  int rxHead_ = 0;
  int rxCount_ = 0;
  MicroTime timeoutAt_ = kNever;
  bool timeoutPending_ = false;

  // Transmit FIFO (one place deep while the FIFO is off: THR).
  std::uint8_t tx_[kFifoSize] = {};
  int txHead_ = 0;
  int txCount_ = 0;
  bool thrEmptyPending_ = false;  // the THR-empty interrupt condition
  bool sending_ = false;          // inside SendWaiting: a peer's callback must not re-enter it

  std::uint32_t toldBitsPerSecond_ = 0;
  std::uint8_t toldLineControl_ = 0xFF;
  bool toldDtr_ = false;
  bool toldRts_ = false;
};

}  // namespace platform
