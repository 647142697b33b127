#include "platform/pc/cpu.h"
#include "serial/serial.h"
#include "serial/uart_registers.h"

namespace {

void ModemStatusBranch() { platform::PortIn(ComPort.msr); }  // reading MSR clears the condition

void TransmitterEmptyBranch() {
  // Never enabled by the driver; switched off should it ever fire.
  const std::uint8_t ier = platform::PortIn(ComPort.ier);
  platform::IoDelay();
  platform::PortOut(ComPort.ier, ier & ~kIerTransmitterEmpty);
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
      platform::PortOut(ComPort.mcr, mcr & ~kMcrRts);  // the modem stops sending
      ComPort.rtsRaised = false;
    }
  } while (platform::PortIn(ComPort.lsr) & kLsrDataReady);  // a FIFO is emptied in one pass
}

// Reading LSR clears the condition; a character with an error stays in RBR
// and is stored by the receive branch like any other.
void LineStatusBranch() { platform::PortIn(ComPort.lsr); }

using Branch = void (*)();
constexpr Branch kBranches[4] = {ModemStatusBranch, TransmitterEmptyBranch, ReceivedDataBranch, LineStatusBranch};

}  // namespace

void ComInterrupt() {
  for (std::uint8_t iir = platform::PortIn(ComPort.iirFcr); (iir & kIirNothingPending) == 0;
       iir = platform::PortIn(ComPort.iirFcr)) {
    // The character time-out (bit 3) is left out on purpose: it takes the
    // received-data branch's place in the table.
    kBranches[(iir & kIirIdentity) >> 1]();
  }
  if (ComPort.irqLine >= 8) platform::PortOut(kSlavePicCommand, kPicEndOfInterrupt);
  platform::PortOut(kMasterPicCommand, kPicEndOfInterrupt);
}
