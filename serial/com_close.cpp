#include "platform/pc/cpu.h"
#include "platform/pc/dos.h"
#include "serial/serial.h"
#include "serial/uart_registers.h"

void ComClose() {
  if (!ComPort.installed) return;
  platform::DisableInterrupts();
  const std::uint16_t maskPort = ComPort.irqLine < 8 ? kMasterPicMask : kSlavePicMask;
  // A line that was masked before the door is masked again; one that was
  // enabled stays enabled.
  platform::PortOut(maskPort, platform::PortIn(maskPort) | ComPort.savedPicBit);
  platform::PortOut(ComPort.ier, 0);
  // RTS, OUT2 and loopback off; DTR as it is.
  platform::PortOut(ComPort.mcr, platform::PortIn(ComPort.mcr) & kMcrDtr);
  platform::dos::SetVector(ComPort.portVector[ComPort.openPort], ComPort.oldVector);
  platform::EnableInterrupts();
  ComPort.installed = false;

  ComFifoOff();

  platform::DisableInterrupts();
  for (int j = 1; j <= kPortTableSize; ++j) {
    if (!ComPort.otherMcrSaved[j]) continue;
    platform::PortOut(static_cast<std::uint16_t>(ComPort.portBase[j] + kMcrOffset), ComPort.otherMcr[j]);
    ComPort.otherMcrSaved[j] = false;
  }
  if (ComPort.registersSaved) {
    // Whatever MCR held before the door, DTR is left raised so the modem
    // keeps the caller.
    ComPort.savedMcr |= kMcrDtr;
    platform::PortOut(ComPort.mcr, ComPort.savedMcr);
    platform::PortOut(ComPort.ier, ComPort.savedIer);
    platform::PortOut(ComPort.lcr, ComPort.savedLcr | kLcrDlab);
    platform::PortOut(ComPort.ier, ComPort.savedDlm);
    platform::PortOut(ComPort.rbrThr, ComPort.savedDll);
    platform::PortOut(ComPort.lcr, ComPort.savedLcr & ~kLcrDlab);
    ComPort.registersSaved = false;
  }
  platform::EnableInterrupts();
}

void ComFifoOff() {
  if (ComPort.hasFifo) platform::PortOut(ComPort.iirFcr, 0);
}

void ComShutdown() { ComClose(); }
