#include "platform/pc/cpu.h"
#include "serial/serial.h"

namespace {

constexpr std::uint8_t kNothingPending = 0x01;
constexpr std::uint8_t kIdentityBits = 0x06;  // bit 3 (character time-out) is left out on purpose
constexpr std::uint8_t kDataReady = 0x01;
constexpr std::uint8_t kRts = 0x02;
constexpr std::uint8_t kTransmitterInterrupt = 0x02;
constexpr std::uint16_t kMasterCommand = 0x20;
constexpr std::uint16_t kSlaveCommand = 0xA0;
constexpr std::uint8_t kEndOfInterrupt = 0x20;

void ModemStatusBranch() { platform::PortIn(ComPort.msr); }  // reading MSR clears the condition

void TransmitterEmptyBranch() {
  // Never enabled by the driver; switched off should it ever fire.
  const std::uint8_t ier = platform::PortIn(ComPort.ier);
  platform::IoDelay();
  platform::PortOut(ComPort.ier, ier & ~kTransmitterInterrupt);
}

void ReceivedDataBranch() {
  do {
    ComPort.rxBuffer[ComPort.rxWrite] = platform::PortIn(ComPort.rbrThr);
    const std::uint16_t next = static_cast<std::uint16_t>((ComPort.rxWrite + 1) & kRxMask);
    // A full ring keeps the oldest characters: the one just stored is given up.
    if (next == ComPort.rxRead) return;
    ComPort.rxWrite = next;
    ++ComPort.rxCount;
    if (ComPort.flowControl && ComPort.rxCount >= kRxHighWater) {
      const std::uint8_t mcr = platform::PortIn(ComPort.mcr);
      platform::IoDelay();
      platform::PortOut(ComPort.mcr, mcr & ~kRts);  // the modem stops sending
      ComPort.rtsRaised = false;
    }
  } while (platform::PortIn(ComPort.lsr) & kDataReady);  // a FIFO is emptied in one pass
}

// Reading LSR clears the condition; a character with an error stays in RBR
// and is stored by the receive branch like any other.
void LineStatusBranch() { platform::PortIn(ComPort.lsr); }

using Branch = void (*)();
constexpr Branch kBranches[4] = {ModemStatusBranch, TransmitterEmptyBranch, ReceivedDataBranch, LineStatusBranch};

}  // namespace

void ComInterrupt() {
  for (std::uint8_t iir = platform::PortIn(ComPort.iirFcr); (iir & kNothingPending) == 0;
       iir = platform::PortIn(ComPort.iirFcr)) {
    kBranches[(iir & kIdentityBits) >> 1]();
  }
  if (ComPort.irqLine >= 8) platform::PortOut(kSlaveCommand, kEndOfInterrupt);
  platform::PortOut(kMasterCommand, kEndOfInterrupt);
}
