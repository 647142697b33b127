#include "platform/cpu.h"
#include "serial/com_internal.h"

namespace {

constexpr std::uint8_t kIirNothingPending = 0x01;
constexpr std::uint8_t kIirBranchBits = 0x06;  // bit 3 (time-out) left out: served as received data

void ModemStatusBranch() { platform::PortIn(ComPort.msrAddress); }

void ThrEmptyBranch() {
  const std::uint8_t ier = platform::PortIn(ComPort.ierAddress);
  platform::IoDelay();
  platform::PortOut(ComPort.ierAddress, ier & static_cast<std::uint8_t>(~kIerThrEmpty));
}

void ReceiveBranch() {
  do {
    ComPort.rxBuffer[ComPort.rxWrite] = platform::PortIn(ComPort.rbrAddress);
    const auto next = static_cast<std::uint16_t>((ComPort.rxWrite + 1) & kRxRingMask);
    // A full ring keeps what it holds: the byte just stored is given up.
    if (next == ComPort.rxRead) return;
    ComPort.rxWrite = next;
    ++ComPort.rxCount;
    if (ComPort.flowControl && ComPort.rxCount >= kRxHighWater) {
      const std::uint8_t mcr = platform::PortIn(ComPort.mcrAddress);
      platform::IoDelay();
      platform::PortOut(ComPort.mcrAddress, mcr & static_cast<std::uint8_t>(~kMcrRts));
      ComPort.rtsRaised = false;
    }
  } while (platform::PortIn(ComPort.lsrAddress) & kLsrDataReady);
}

void LineStatusBranch() { platform::PortIn(ComPort.lsrAddress); }

// Indexed by IIR bits 1-2.
void (*const kBranches[4])() = {ModemStatusBranch, ThrEmptyBranch, ReceiveBranch, LineStatusBranch};

}  // namespace

void ComInterrupt() {
  std::uint8_t iir = platform::PortIn(ComPort.iirAddress);
  while (!(iir & kIirNothingPending)) {
    kBranches[(iir & kIirBranchBits) >> 1]();
    iir = platform::PortIn(ComPort.iirAddress);
  }
  if (ComPort.irqLine >= 8) platform::PortOut(kPicSlaveCommand, kPicEndOfInterrupt);
  platform::PortOut(kPicMasterCommand, kPicEndOfInterrupt);
}
