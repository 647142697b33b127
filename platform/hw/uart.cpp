#include "platform/hw/uart.h"

#include <utility>

namespace platform {

using namespace uart;

namespace {

constexpr int kTimeoutCharacters = 4;

}  // namespace

const char* UartKindName(UartKind kind) {
  switch (kind) {
    case UartKind::k8250:
      return "8250";
    case UartKind::k16450:
      return "16450";
    case UartKind::k16550:
      return "16550";
    case UartKind::k16550A:
      return "16550A";
  }
  return "?";
}

// --- the FIFOs ---

void Uart::ByteFifo::Push(std::uint8_t byte) {
  bytes[(head + count) % kFifoSize] = byte;
  ++count;
}

std::uint8_t Uart::ByteFifo::Pop() {
  const std::uint8_t byte = bytes[head];
  head = (head + 1) % kFifoSize;
  --count;
  return byte;
}

void Uart::ByteFifo::ReplaceNewest(std::uint8_t byte) { bytes[(head + count - 1) % kFifoSize] = byte; }

void Uart::ByteFifo::Clear() {
  head = 0;
  count = 0;
}

// --- the chip ---

Uart::Uart(EventLoop& loop, UartKind kind) : loop_(loop), kind_(kind) {}

Uart::~Uart() {
  if (peer_) peer_->Connect(nullptr);
}

void Uart::Plug(SerialPeer* peer) {
  if (peer_) peer_->Connect(nullptr);
  peer_ = peer;
  toldControlLines_.reset();
  toldLineSettings_.reset();
  if (peer_) {
    peer_->Connect(this);
    // The newcomer has been told nothing yet: it hears where DTR, RTS and
    // the line settings stand.
    TellControlLines();
    TellLineSettings();
  }
  // Plugging a cable in is not a modem-status event: the lines are simply there.
  state_.lines = CurrentLines();
  UpdateInterrupt();
}

void Uart::SetInterruptOutput(std::function<void(bool)> output) {
  output_ = std::move(output);
  if (output_) output_(state_.irq);
}

std::uint32_t Uart::BitsPerSecond() const { return kDivisorBase / (state_.divisor ? state_.divisor : 65536u); }

MicroTime Uart::CharacterTime() const {
  // Counted in half bits because of the 1.5 stop bits of 5-bit words.
  const std::uint8_t lcr = state_.lcr;
  const int dataBits = 5 + (lcr & kLcrWordLengthMask);
  const int parityBits = (lcr & kLcrParityEnable) ? 1 : 0;
  const int stopHalfBits = (lcr & kLcrTwoStopBits) ? (dataBits == 5 ? 3 : 4) : 2;
  const MicroTime halfBits = static_cast<MicroTime>(2 * (1 + dataBits + parityBits) + stopHalfBits);
  const MicroTime divisor = state_.divisor ? state_.divisor : 65536u;
  return halfBits * divisor * kMicrosPerSecond / (2 * kDivisorBase);
}

int Uart::State::TriggerLevel() const {
  static constexpr int kLevels[4] = {1, 4, 8, 14};
  return kLevels[(fcr & kFcrTriggerMask) >> kFcrTriggerShift];
}

// --- registers ---

std::uint8_t Uart::In(std::uint16_t offset) {
  State& s = state_;
  std::uint8_t value = 0xFF;
  switch (offset) {
    case kRbr:
      if (s.Dlab()) {
        value = static_cast<std::uint8_t>(s.divisor & 0xFF);  // DLL
        break;
      }
      if (s.rx.count > 0) {
        s.rbr = s.rx.Pop();
        // Taking a byte clears a time-out indication and restarts the timer,
        // and makes room the peer may fill (told in Settle).
        s.timeoutPending = false;
        RestartTimeout();
        roomMade_ = true;
      }
      value = s.rbr;  // an empty receiver shows the last byte again
      break;
    case kIer:
      value = s.Dlab() ? static_cast<std::uint8_t>(s.divisor >> 8) : s.ier;  // DLM or IER
      break;
    case kIir: {
      const std::uint8_t id = s.PendingIdentification();
      // Reading IIR while it reports THR empty clears that condition: it is
      // how a driver acknowledges a transmit interrupt it has nothing to send for.
      if (id == kIirThrEmpty) s.thrEmptyPending = false;
      std::uint8_t fifoBits = 0;
      if (s.FifoEnabled()) fifoBits = kind_ == UartKind::k16550A ? kIirFifoOn16550A : kIirFifoOn16550;
      value = id | fifoBits;
      break;
    }
    case kLcr:
      value = s.lcr;
      break;
    case kMcr:
      value = s.mcr;
      break;
    case kLsr:
      value = s.Lsr();
      // Reading LSR clears the error bits and with them the line-status interrupt.
      s.lineErrors = 0;
      break;
    case kMsr:
      value = s.Msr();
      // Reading MSR clears the deltas and with them the modem-status interrupt.
      s.msrDeltas = 0;
      break;
    case kScr:
      // The 8250 has no scratch register: the read sees the floating bus.
      value = kind_ == UartKind::k8250 ? 0xFF : s.scr;
      break;
    default:
      break;
  }
  Settle();
  return value;
}

void Uart::Out(std::uint16_t offset, std::uint8_t value) {
  State& s = state_;
  switch (offset) {
    case kThr:
      if (s.Dlab()) {
        // DLL.  The peer hears the new rate once DLAB is cleared.
        s.divisor = static_cast<std::uint16_t>((s.divisor & 0xFF00) | value);
        break;
      }
      // Writing THR clears the THR-empty interrupt.  A full THR is
      // overwritten; a full FIFO drops the byte.
      s.thrEmptyPending = false;
      if (s.tx.count < s.FifoCapacity()) {
        s.tx.Push(value);
      } else if (!s.FifoEnabled()) {
        s.tx.ReplaceNewest(value);
      }
      // The byte leaves for the peer at once if the peer can take it.
      SendWaiting();
      break;
    case kIer:
      if (s.Dlab()) {
        // DLM, told with DLL.
        s.divisor = static_cast<std::uint16_t>((s.divisor & 0x00FF) | (value << 8));
        break;
      }
      // Enabling the THR-empty interrupt while THR is empty raises it at once:
      // drivers start sending that way.
      if (!(s.ier & kIerThrEmpty) && (value & kIerThrEmpty) && s.tx.count == 0) s.thrEmptyPending = true;
      s.ier = value & kIerDefined;
      break;
    case kFcr: {
      if (!HasFifoHardware()) break;  // on older chips the write meets the read-only IIR
      // Switching the FIFOs on or off empties both.
      const bool enable = value & kFcrEnable;
      if (enable != s.FifoEnabled()) {
        ClearRx();
        ClearTx();
      }
      if (value & kFcrClearReceive) ClearRx();
      if (value & kFcrClearTransmit) ClearTx();
      s.fcr = value & (kFcrEnable | kFcrTriggerMask);
      // The character time-out runs only while the FIFO is on and holds bytes.
      RestartTimeout();
      break;
    }
    case kLcr:
      s.lcr = value;
      // A real serial device behind the port frames its line to match.
      TellLineSettings();
      break;
    case kMcr: {
      const bool wasLoopback = s.Loopback();
      s.mcr = value & kMcrDefined;
      // DTR and RTS go out to the peer: a modem answers or hangs up on DTR
      // and hands over bytes while RTS is up.
      TellControlLines();
      // In loopback MSR follows MCR; leaving it, the peer's lines come back.
      if (s.Loopback() || wasLoopback) SampleLines();
      if (wasLoopback && !s.Loopback()) {
        // Back on the wire: what waits in THR goes, and the peer may hand
        // over bytes again (told in Settle).
        SendWaiting();
        roomMade_ = true;
      }
      // OUT2 and loopback gate the interrupt output, which Settle drives.
      break;
    }
    case kScr:
      if (kind_ != UartKind::k8250) s.scr = value;
      break;
    default:  // LSR and MSR writes are factory test features
      break;
  }
  Settle();
}

void Uart::Settle() {
  UpdateInterrupt();
  // A peer may hand over its next byte at once.  The interrupt line has
  // already shown that the last one was taken, so a new byte is a new edge
  // for the PIC, as it is on the wire.
  if (std::exchange(roomMade_, false) && peer_ && !state_.Loopback()) peer_->ReceiverHasRoom();
}

std::uint8_t Uart::State::Lsr() const {
  const State& s = *this;
  std::uint8_t lsr = s.lineErrors;
  if (s.rx.count > 0) lsr |= kLsrDataReady;
  // Bytes leave THR for the peer at once, so THR and the shift register empty together.
  if (s.tx.count == 0) lsr |= kLsrThrEmpty | kLsrTransmitterEmpty;
  return lsr;
}

std::uint8_t Uart::State::Msr() const {
  const State& s = *this;
  std::uint8_t msr = s.msrDeltas;
  if (s.lines.cts) msr |= kMsrCts;
  if (s.lines.dsr) msr |= kMsrDsr;
  if (s.lines.ri) msr |= kMsrRi;
  if (s.lines.dcd) msr |= kMsrDcd;
  return msr;
}

void Uart::SendWaiting() {
  if (sending_) return;
  sending_ = true;
  State& s = state_;
  bool sent = false;
  while (s.tx.count > 0) {
    if (!s.Loopback() && peer_ && !peer_->ReadyToTransmit()) break;
    const std::uint8_t byte = s.tx.Pop();
    sent = true;
    if (s.Loopback()) {
      StoreReceived(byte);  // the transmitter is wired to the receiver
    } else if (peer_) {
      peer_->Transmit(byte);
    }
    // An empty port sends the bits into nowhere, as a UART with no cable does.
  }
  sending_ = false;
  if (sent && s.tx.count == 0) {
    s.thrEmptyPending = true;
    loop_.NoteEvent();  // a door polling THRE may go on
  }
}

void Uart::ClearRx() {
  State& s = state_;
  if (s.rx.count > 0) roomMade_ = true;
  s.rx.Clear();
  s.timeoutPending = false;
}

void Uart::ClearTx() {
  State& s = state_;
  if (s.tx.count > 0) s.thrEmptyPending = true;
  s.tx.Clear();
}

// --- the serial side ---

bool Uart::CanReceive() const { return !state_.Loopback() && state_.rx.count < state_.FifoCapacity(); }

void Uart::Receive(std::uint8_t byte) {
  if (state_.Loopback()) return;  // the receive pin is disconnected in loopback
  StoreReceived(byte);
  UpdateInterrupt();
}

void Uart::StoreReceived(std::uint8_t byte) {
  State& s = state_;
  if (s.rx.count < s.FifoCapacity()) {
    s.rx.Push(byte);
  } else {
    s.lineErrors |= kLsrOverrun;
    if (!s.FifoEnabled()) s.rx.ReplaceNewest(byte);  // without a FIFO the new byte overwrites RBR
  }
  if (!s.timeoutPending) RestartTimeout();
  loop_.NoteEvent();
}

void Uart::StatusLinesChanged() {
  if (state_.Loopback()) return;  // MSR follows MCR in loopback, not the peer
  SampleLines();
  UpdateInterrupt();
}

void Uart::PeerReadyToTransmit() {
  SendWaiting();
  UpdateInterrupt();
}

SerialPeer::StatusLines Uart::CurrentLines() const {
  if (state_.Loopback()) {
    const std::uint8_t mcr = state_.mcr;
    SerialPeer::StatusLines l;
    l.cts = mcr & kMcrRts;
    l.dsr = mcr & kMcrDtr;
    l.ri = mcr & kMcrOut1;
    l.dcd = mcr & kMcrOut2;
    return l;
  }
  return peer_ ? peer_->Lines() : SerialPeer::StatusLines{};
}

void Uart::SampleLines() {
  State& s = state_;
  const SerialPeer::StatusLines now = CurrentLines();
  const SerialPeer::StatusLines& was = s.lines;
  std::uint8_t deltas = 0;
  if (now.cts != was.cts) deltas |= kMsrDeltaCts;
  if (now.dsr != was.dsr) deltas |= kMsrDeltaDsr;
  if (was.ri && !now.ri) deltas |= kMsrTrailingRi;
  if (now.dcd != was.dcd) deltas |= kMsrDeltaDcd;
  const bool changed = now.cts != was.cts || now.dsr != was.dsr || now.ri != was.ri || now.dcd != was.dcd;
  s.lines = now;
  s.msrDeltas |= deltas;
  if (changed) loop_.NoteEvent();
}

void Uart::TellControlLines() {
  if (!peer_) return;
  // In loopback the DTR and RTS pins are held inactive.
  const ControlLines now{!state_.Loopback() && (state_.mcr & kMcrDtr), !state_.Loopback() && (state_.mcr & kMcrRts)};
  if (toldControlLines_ == now) return;
  toldControlLines_ = now;
  peer_->ControlLinesChanged(now.dtr, now.rts);
}

void Uart::TellLineSettings() {
  if (!peer_ || state_.Dlab()) return;  // the divisor is told once DLAB is cleared
  const LineSettings now{BitsPerSecond(), static_cast<std::uint8_t>(state_.lcr & ~kLcrDlab)};
  if (toldLineSettings_ == now) return;
  toldLineSettings_ = now;
  peer_->LineSettingsChanged(now.bitsPerSecond, now.lineControl);
}

// --- the character time-out ---

void Uart::RestartTimeout() {
  State& s = state_;
  s.timeoutAt =
      (s.FifoEnabled() && s.rx.count > 0) ? loop_.clock().Now() + kTimeoutCharacters * CharacterTime() : kNever;
}

MicroTime Uart::NextDeadline() { return state_.timeoutPending ? kNever : state_.timeoutAt; }

void Uart::OnTime(MicroTime now) {
  State& s = state_;
  if (s.timeoutPending || s.timeoutAt == kNever || now < s.timeoutAt) return;
  s.timeoutAt = kNever;
  if (!s.FifoEnabled() || s.rx.count == 0) return;
  s.timeoutPending = true;
  loop_.NoteEvent();
  UpdateInterrupt();
}

// --- interrupts ---

std::uint8_t Uart::State::PendingIdentification() const {
  const State& s = *this;
  if ((s.ier & kIerLineStatus) && (s.lineErrors & kLsrErrors)) return kIirLineStatus;
  if (s.ier & kIerReceivedData) {
    if (s.FifoEnabled() ? s.rx.count >= s.TriggerLevel() : s.rx.count > 0) return kIirReceivedData;
    if (s.FifoEnabled() && s.timeoutPending && s.rx.count > 0) return kIirTimeout;
  }
  if ((s.ier & kIerThrEmpty) && s.thrEmptyPending) return kIirThrEmpty;
  if ((s.ier & kIerModemStatus) && s.msrDeltas) return kIirModemStatus;
  return kIirNoInterrupt;
}

void Uart::UpdateInterrupt() {
  // OUT2 drives the card's gate onto the IRQ line; in loopback the OUT2 pin
  // is held inactive, so the chip reaches the PIC only outside loopback.
  const bool level = state_.PendingIdentification() != kIirNoInterrupt && (state_.mcr & kMcrOut2) && !state_.Loopback();
  if (level == state_.irq) return;
  state_.irq = level;
  if (output_) output_(level);
}

}  // namespace platform
