#include "platform/cpu.h"
#include "platform/dos.h"
#include "serial/com_internal.h"

void ComFifoOff() {
  if (ComPort.hasFifo) platform::PortOut(ComPort.iirAddress, 0);
}

void ComClose() {
  if (!ComPort.installed) return;

  const std::uint16_t maskPort = ComPicMaskPort(ComPort.irqLine);
  platform::DisableInterrupts();
  // A line that was masked before the door is masked again; an open one stays open.
  platform::PortOut(maskPort, static_cast<std::uint8_t>(platform::PortIn(maskPort) | ComPort.savedPicBit));
  platform::PortOut(ComPort.ierAddress, 0);
  const std::uint8_t mcr = platform::PortIn(ComPort.mcrAddress);
  platform::IoDelay();
  platform::PortOut(ComPort.mcrAddress, mcr & kMcrDtr);  // RTS, OUT2 and loopback off, DTR as it is
  platform::dos::SetVector(ComPort.portTable[ComPort.openPort - 1].interruptVector, ComPort.oldVector);
  platform::EnableInterrupts();
  ComPort.installed = false;

  ComFifoOff();

  platform::DisableInterrupts();
  for (int j = 1; j <= kComPortRows; ++j) {
    if (!ComPort.otherMcrSaved[j - 1]) continue;
    platform::PortOut(static_cast<std::uint16_t>(ComPort.portTable[j - 1].baseAddress + 4), ComPort.otherMcr[j - 1]);
    ComPort.otherMcrSaved[j - 1] = false;
  }
  if (ComPort.registersSaved) {
    ComPort.savedMcr |= kMcrDtr;  // the caller stays connected for the host
    platform::PortOut(ComPort.mcrAddress, ComPort.savedMcr);
    platform::PortOut(ComPort.ierAddress, ComPort.savedIer);
    platform::PortOut(ComPort.lcrAddress, static_cast<std::uint8_t>(kLcrDlab | ComPort.savedLcr));
    platform::PortOut(ComPort.ierAddress, ComPort.savedDlm);
    platform::PortOut(ComPort.rbrAddress, ComPort.savedDll);
    platform::PortOut(ComPort.lcrAddress, static_cast<std::uint8_t>(ComPort.savedLcr & ~kLcrDlab));
    ComPort.registersSaved = false;
  }
  platform::EnableInterrupts();
}

void ComShutdown() { ComClose(); }
