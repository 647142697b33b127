#include "platform/hw/uart.h"


namespace platform {

namespace {

constexpr std::uint32_t kCrystalRate = 115200;  // 1.8432 MHz / 16

// IER
constexpr std::uint8_t kIerReceived = 0x01;
constexpr std::uint8_t kIerThrEmpty = 0x02;
constexpr std::uint8_t kIerLineStatus = 0x04;
constexpr std::uint8_t kIerModemStatus = 0x08;
// IIR
constexpr std::uint8_t kIirNone = 0x01;
constexpr std::uint8_t kIirModemStatus = 0x00;
constexpr std::uint8_t kIirThrEmpty = 0x02;
constexpr std::uint8_t kIirReceived = 0x04;
constexpr std::uint8_t kIirLineStatus = 0x06;
constexpr std::uint8_t kIirTimeout = 0x0C;
constexpr std::uint8_t kIirFifo16550 = 0x80;
constexpr std::uint8_t kIirFifo16550A = 0xC0;
// FCR
constexpr std::uint8_t kFcrEnable = 0x01;
constexpr std::uint8_t kFcrClearRx = 0x02;
constexpr std::uint8_t kFcrClearTx = 0x04;
// LCR
constexpr std::uint8_t kLcrDlab = 0x80;
// MCR
constexpr std::uint8_t kMcrDtr = 0x01;
constexpr std::uint8_t kMcrRts = 0x02;
constexpr std::uint8_t kMcrOut1 = 0x04;
constexpr std::uint8_t kMcrOut2 = 0x08;
// LSR
constexpr std::uint8_t kLsrDataReady = 0x01;
constexpr std::uint8_t kLsrOverrun = 0x02;
constexpr std::uint8_t kLsrErrors = 0x1E;
constexpr std::uint8_t kLsrThrEmpty = 0x20;
constexpr std::uint8_t kLsrTxEmpty = 0x40;
// MSR
constexpr std::uint8_t kMsrDeltaCts = 0x01;
constexpr std::uint8_t kMsrDeltaDsr = 0x02;
constexpr std::uint8_t kMsrTrailingRi = 0x04;
constexpr std::uint8_t kMsrDeltaDcd = 0x08;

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

Uart::Uart(EventLoop& loop, UartKind kind) : loop_(loop), kind_(kind) {}

Uart::~Uart() {
  if (peer_) peer_->Connect(nullptr);
}

void Uart::Plug(SerialPeer* peer) {
  if (peer_) peer_->Connect(nullptr);
  peer_ = peer;
  if (peer_) {
    peer_->Connect(this);
    // Tell the newcomer where the control lines and the line settings stand.
    toldDtr_ = !(mcr_ & kMcrDtr);
    toldRts_ = !(mcr_ & kMcrRts);
    toldBitsPerSecond_ = 0;
    TellControlLines();
    TellLineSettings();
  }
  // Plugging a cable in is not a modem-status event: the lines are simply there.
  lines_ = CurrentLines();
  UpdateInterrupt();
}

void Uart::SetInterruptOutput(std::function<void(bool)> output) {
  output_ = std::move(output);
  if (output_) output_(irqOut_);
}

std::uint32_t Uart::BitsPerSecond() const { return kCrystalRate / (divisor_ ? divisor_ : 65536u); }

MicroTime Uart::CharacterTime() const {
  // Counted in half bits because of the 1.5 stop bits of 5-bit words.
  const int dataBits = 5 + (lcr_ & 0x03);
  const int parityBits = (lcr_ & 0x08) ? 1 : 0;
  const int stopHalfBits = (lcr_ & 0x04) ? (dataBits == 5 ? 3 : 4) : 2;
  const MicroTime halfBits = static_cast<MicroTime>(2 * (1 + dataBits + parityBits) + stopHalfBits);
  const MicroTime divisor = divisor_ ? divisor_ : 65536u;
  return halfBits * divisor * kMicrosPerSecond / (2 * kCrystalRate);
}

int Uart::TriggerLevel() const {
  static constexpr int kLevels[4] = {1, 4, 8, 14};
  return kLevels[fcr_ >> 6];
}

// --- registers ---

std::uint8_t Uart::In(std::uint16_t offset) {
  const bool dlab = lcr_ & kLcrDlab;
  switch (offset) {
    case 0:
      return dlab ? static_cast<std::uint8_t>(divisor_ & 0xFF) : ReadRbr();
    case 1:
      return dlab ? static_cast<std::uint8_t>(divisor_ >> 8) : ier_;
    case 2:
      return ReadIir();
    case 3:
      return lcr_;
    case 4:
      return mcr_;
    case 5:
      return ReadLsr();
    case 6:
      return ReadMsr();
    case 7:
      // The 8250 has no scratch register: the read sees the floating bus.
      return kind_ == UartKind::k8250 ? 0xFF : scr_;
    default:
      return 0xFF;
  }
}

void Uart::Out(std::uint16_t offset, std::uint8_t value) {
  const bool dlab = lcr_ & kLcrDlab;
  switch (offset) {
    case 0:
      if (dlab) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
      } else {
        WriteThr(value);
      }
      break;
    case 1:
      if (dlab) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
      } else {
        // Enabling the THR-empty interrupt while THR is empty raises it at once.
        if (!(ier_ & kIerThrEmpty) && (value & kIerThrEmpty) && txCount_ == 0) thrEmptyPending_ = true;
        ier_ = value & 0x0F;
        UpdateInterrupt();
      }
      break;
    case 2:
      if (HasFifoHardware()) WriteFcr(value);  // on older chips the write meets the read-only IIR
      break;
    case 3:
      lcr_ = value;
      TellLineSettings();
      break;
    case 4:
      WriteMcr(value);
      break;
    case 7:
      if (kind_ != UartKind::k8250) scr_ = value;
      break;
    default:  // LSR and MSR writes are factory test features
      break;
  }
}

std::uint8_t Uart::ReadRbr() {
  if (rxCount_ == 0) return rx_[rxHead_];  // RBR keeps showing the last byte
  const std::uint8_t byte = rx_[rxHead_];
  rxHead_ = (rxHead_ + 1) % kFifoSize;
  --rxCount_;
  // Reading a character clears a time-out indication and restarts the timer.
  timeoutPending_ = false;
  RestartTimeout();
  UpdateInterrupt();
  if (peer_ && !Loopback()) peer_->ReceiverHasRoom();
  return byte;
}

void Uart::WriteThr(std::uint8_t value) {
  thrEmptyPending_ = false;  // writing THR clears the THR-empty interrupt
  if (txCount_ < TxCapacity()) {
    tx_[(txHead_ + txCount_) % kFifoSize] = value;
    ++txCount_;
  } else if (!fifoEnabled_) {
    tx_[txHead_] = value;  // a full THR is overwritten; a full FIFO drops the byte
  }
  SendWaiting();
  UpdateInterrupt();
}

void Uart::SendWaiting() {
  if (sending_) return;
  sending_ = true;
  bool sent = false;
  while (txCount_ > 0) {
    if (!Loopback() && peer_ && !peer_->ReadyToTransmit()) break;
    const std::uint8_t byte = tx_[txHead_];
    txHead_ = (txHead_ + 1) % kFifoSize;
    --txCount_;
    sent = true;
    if (Loopback()) {
      StoreReceived(byte);  // the transmitter is wired to the receiver
    } else if (peer_) {
      peer_->Transmit(byte);
    }
    // An empty port sends the bits into nowhere, as a UART with no cable does.
  }
  sending_ = false;
  if (sent && txCount_ == 0) {
    thrEmptyPending_ = true;
    loop_.NoteEvent();  // a door polling THRE may go on
  }
  UpdateInterrupt();
}

void Uart::WriteFcr(std::uint8_t value) {
  const bool enable = value & kFcrEnable;
  if (enable != fifoEnabled_) {
    // Switching the FIFOs on or off empties both.
    ClearRx();
    ClearTx();
    fifoEnabled_ = enable;
  }
  if (value & kFcrClearRx) ClearRx();
  if (value & kFcrClearTx) ClearTx();
  fcr_ = value & 0xC1;
  RestartTimeout();
  UpdateInterrupt();
}

void Uart::ClearRx() {
  const bool hadBytes = rxCount_ > 0;
  rxCount_ = 0;
  rxHead_ = 0;
  timeoutPending_ = false;
  if (hadBytes && peer_ && !Loopback()) peer_->ReceiverHasRoom();
}

void Uart::ClearTx() {
  if (txCount_ > 0) thrEmptyPending_ = true;
  txCount_ = 0;
  txHead_ = 0;
}

void Uart::WriteMcr(std::uint8_t value) {
  const bool wasLoopback = Loopback();
  mcr_ = value & 0x1F;
  TellControlLines();
  // In loopback MSR follows MCR; leaving it, the peer's lines come back.
  if (Loopback() || wasLoopback) SampleLines();
  if (wasLoopback && !Loopback()) {
    SendWaiting();
    if (peer_) peer_->ReceiverHasRoom();
  }
  UpdateInterrupt();  // OUT2 gates the output
}

std::uint8_t Uart::ReadIir() {
  const std::uint8_t id = PendingIdentification();
  // Reading IIR while it reports THR empty clears that condition.
  if (id == kIirThrEmpty) {
    thrEmptyPending_ = false;
    UpdateInterrupt();
  }
  std::uint8_t fifoBits = 0;
  if (fifoEnabled_) fifoBits = kind_ == UartKind::k16550A ? kIirFifo16550A : kIirFifo16550;
  return id | fifoBits;
}

std::uint8_t Uart::Lsr() const {
  std::uint8_t lsr = lineErrors_;
  if (rxCount_ > 0) lsr |= kLsrDataReady;
  // Bytes leave THR for the peer at once, so THR and the shift register empty together.
  if (txCount_ == 0) lsr |= kLsrThrEmpty | kLsrTxEmpty;
  return lsr;
}

std::uint8_t Uart::ReadLsr() {
  const std::uint8_t lsr = Lsr();
  lineErrors_ = 0;  // reading LSR clears the error bits and the line-status interrupt
  UpdateInterrupt();
  return lsr;
}

std::uint8_t Uart::ReadMsr() {
  std::uint8_t msr = msrDeltas_;
  if (lines_.cts) msr |= 0x10;
  if (lines_.dsr) msr |= 0x20;
  if (lines_.ri) msr |= 0x40;
  if (lines_.dcd) msr |= 0x80;
  msrDeltas_ = 0;  // reading MSR clears the deltas and the modem-status interrupt
  UpdateInterrupt();
  return msr;
}

// --- the serial side ---

bool Uart::CanReceive() const { return !Loopback() && rxCount_ < RxCapacity(); }

void Uart::Receive(std::uint8_t byte) {
  if (Loopback()) return;  // the receive pin is disconnected in loopback
  StoreReceived(byte);
}

void Uart::StoreReceived(std::uint8_t byte) {
  if (rxCount_ < RxCapacity()) {
    rx_[(rxHead_ + rxCount_) % kFifoSize] = byte;
    ++rxCount_;
  } else {
    lineErrors_ |= kLsrOverrun;
    if (!fifoEnabled_) rx_[rxHead_] = byte;  // without a FIFO the new byte overwrites RBR
  }
  if (!timeoutPending_) RestartTimeout();
  loop_.NoteEvent();
  UpdateInterrupt();
}

void Uart::StatusLinesChanged() {
  if (!Loopback()) SampleLines();
}

void Uart::PeerReadyToTransmit() { SendWaiting(); }

SerialPeer::StatusLines Uart::CurrentLines() const {
  if (Loopback()) {
    SerialPeer::StatusLines l;
    l.cts = mcr_ & kMcrRts;
    l.dsr = mcr_ & kMcrDtr;
    l.ri = mcr_ & kMcrOut1;
    l.dcd = mcr_ & kMcrOut2;
    return l;
  }
  return peer_ ? peer_->Lines() : SerialPeer::StatusLines{};
}

void Uart::SampleLines() {
  const SerialPeer::StatusLines now = CurrentLines();
  std::uint8_t deltas = 0;
  if (now.cts != lines_.cts) deltas |= kMsrDeltaCts;
  if (now.dsr != lines_.dsr) deltas |= kMsrDeltaDsr;
  if (lines_.ri && !now.ri) deltas |= kMsrTrailingRi;
  if (now.dcd != lines_.dcd) deltas |= kMsrDeltaDcd;
  const bool changed = now.cts != lines_.cts || now.dsr != lines_.dsr || now.ri != lines_.ri || now.dcd != lines_.dcd;
  lines_ = now;
  msrDeltas_ |= deltas;
  if (changed) loop_.NoteEvent();
  UpdateInterrupt();
}

void Uart::TellControlLines() {
  // In loopback the DTR and RTS pins are held inactive.
  const bool dtr = !Loopback() && (mcr_ & kMcrDtr);
  const bool rts = !Loopback() && (mcr_ & kMcrRts);
  if (!peer_ || (dtr == toldDtr_ && rts == toldRts_)) return;
  toldDtr_ = dtr;
  toldRts_ = rts;
  peer_->ControlLinesChanged(dtr, rts);
}

void Uart::TellLineSettings() {
  if (!peer_ || (lcr_ & kLcrDlab)) return;  // the divisor is told once DLAB is cleared
  const std::uint32_t bps = BitsPerSecond();
  const auto lineControl = static_cast<std::uint8_t>(lcr_ & 0x7F);
  if (bps == toldBitsPerSecond_ && lineControl == toldLineControl_) return;
  toldBitsPerSecond_ = bps;
  toldLineControl_ = lineControl;
  peer_->LineSettingsChanged(bps, lineControl);
}

// --- the character time-out ---

void Uart::RestartTimeout() {
  timeoutAt_ = (fifoEnabled_ && rxCount_ > 0) ? loop_.clock().Now() + kTimeoutCharacters * CharacterTime() : kNever;
}

MicroTime Uart::NextDeadline() { return timeoutPending_ ? kNever : timeoutAt_; }

void Uart::OnTime(MicroTime now) {
  if (timeoutPending_ || timeoutAt_ == kNever || now < timeoutAt_) return;
  timeoutAt_ = kNever;
  if (!fifoEnabled_ || rxCount_ == 0) return;
  timeoutPending_ = true;
  loop_.NoteEvent();
  UpdateInterrupt();
}

// --- interrupts ---

std::uint8_t Uart::PendingIdentification() const {
  if ((ier_ & kIerLineStatus) && (lineErrors_ & kLsrErrors)) return kIirLineStatus;
  if (ier_ & kIerReceived) {
    if (fifoEnabled_ ? rxCount_ >= TriggerLevel() : rxCount_ > 0) return kIirReceived;
    if (fifoEnabled_ && timeoutPending_ && rxCount_ > 0) return kIirTimeout;
  }
  if ((ier_ & kIerThrEmpty) && thrEmptyPending_) return kIirThrEmpty;
  if ((ier_ & kIerModemStatus) && msrDeltas_) return kIirModemStatus;
  return kIirNone;
}

void Uart::UpdateInterrupt() {
  // OUT2 drives the card's gate onto the IRQ line; in loopback the OUT2 pin
  // is held inactive, so the chip reaches the PIC only outside loopback.
  const bool level = PendingIdentification() != kIirNone && (mcr_ & kMcrOut2) && !Loopback();
  if (level == irqOut_) return;
  irqOut_ = level;
  if (output_) output_(level);
}

}  // namespace platform
