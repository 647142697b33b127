#include "platform/cpu.h"
#include "platform/dos.h"
#include "serial/com_internal.h"

namespace {

constexpr int kUnmaskAttempts = 11;
constexpr std::uint8_t kFcrOffAndClear = 0x00;
constexpr std::uint8_t kFcrOnTrigger8 = 0x81;
constexpr std::uint8_t kIirFifoEnabled = 0x80;
constexpr std::uint8_t kScratchProbe = 0x7B;
constexpr std::uint8_t kMcrOpen = 0x0B;  // DTR, RTS, OUT2
constexpr std::uint8_t kIerOpen = 0x0D;  // received data, line status, modem status

std::uint8_t LineControlValue(char parity, int wordSelect, int stopSelect) {
  std::uint8_t value = 0;
  switch (parity) {
    case 'E':
      value = 0x18;
      break;
    case 'O':
      value = 0x08;
      break;
    case 'M':
      value = 0x28;
      break;
    case 'S':
      value = 0x38;
      break;
    default:
      break;
  }
  value |= wordSelect == 0 ? 0x02 : 0x03;
  if (stopSelect == 1) value |= 0x04;
  return value;
}

}  // namespace

void ComSetLine(std::uint8_t lineControl, int divisorEntry) {
  const std::uint16_t divisor = kComDivisors[divisorEntry];
  platform::PortOut(ComPort.lcrAddress, static_cast<std::uint8_t>(kLcrDlab | lineControl));
  platform::PortOut(ComPort.ierAddress, static_cast<std::uint8_t>(divisor >> 8));    // DLM
  platform::PortOut(ComPort.rbrAddress, static_cast<std::uint8_t>(divisor & 0xFF));  // DLL
  platform::PortOut(ComPort.lcrAddress, lineControl);
}

void ComDetectUart() {
  ComPort.is8250 = false;
  ComPort.is16450 = false;
  ComPort.hasFifo = false;
  // On a 16550 this switches the FIFO on with an 8-byte trigger and IIR
  // shows it; on older chips the write meets the read-only IIR.
  platform::PortOut(ComPort.iirAddress, kFcrOnTrigger8);
  if (platform::PortIn(ComPort.iirAddress) >= kIirFifoEnabled) {
    ComPort.hasFifo = true;
    return;
  }
  platform::PortOut(ComPort.scrAddress, kScratchProbe);
  if (platform::PortIn(ComPort.scrAddress) == kScratchProbe) {
    ComPort.is16450 = true;
  } else {
    ComPort.is8250 = true;
  }
}

void ComOpen(std::uint8_t port, int divisorEntry, char parity, int wordSelect, int stopSelect) {
  // A port with no hardware behind it is never touched.
  if (port < 1 || port > kComPortRows) return;
  const ComPortRow& row = ComPort.portTable[port - 1];
  if (row.baseAddress == 0) return;

  ComPort.irqLine = row.irqLine;
  ComPort.baseAddress = row.baseAddress;
  const std::uint16_t base = row.baseAddress;
  ComPort.rbrAddress = base;
  ComPort.ierAddress = static_cast<std::uint16_t>(base + 1);
  ComPort.iirAddress = static_cast<std::uint16_t>(base + 2);
  ComPort.lcrAddress = static_cast<std::uint16_t>(base + 3);
  ComPort.mcrAddress = static_cast<std::uint16_t>(base + 4);
  ComPort.lsrAddress = static_cast<std::uint16_t>(base + 5);
  ComPort.msrAddress = static_cast<std::uint16_t>(base + 6);
  ComPort.scrAddress = static_cast<std::uint16_t>(base + 7);

  const std::uint16_t maskPort = ComPicMaskPort(ComPort.irqLine);
  const std::uint8_t picBit = ComPicBit(ComPort.irqLine);

  if (!ComPort.registersSaved) {
    ComPort.savedMcr = platform::PortIn(ComPort.mcrAddress);
    ComPort.savedIer = platform::PortIn(ComPort.ierAddress);
    ComPort.savedLcr = platform::PortIn(ComPort.lcrAddress);
    platform::PortOut(ComPort.lcrAddress, static_cast<std::uint8_t>(ComPort.savedLcr | kLcrDlab));
    ComPort.savedDlm = platform::PortIn(ComPort.ierAddress);
    ComPort.savedDll = platform::PortIn(ComPort.rbrAddress);
    platform::PortOut(ComPort.lcrAddress, static_cast<std::uint8_t>(ComPort.savedLcr & ~kLcrDlab));
    ComPort.savedPicBit = platform::PortIn(maskPort) & picBit;
    ComPort.registersSaved = true;
  }

  platform::PortOut(ComPort.iirAddress, kFcrOffAndClear);
  platform::PortIn(ComPort.iirAddress);
  ComPort.openPort = port;

  ComSetLine(LineControlValue(parity, wordSelect, stopSelect), divisorEntry);

  platform::PortOut(ComPort.ierAddress, 0);
  platform::DisableInterrupts();

  ComDetectUart();

  if (!ComPort.installed) {
    ComPort.oldVector = platform::dos::GetVector(row.interruptVector);
    platform::dos::SetVector(row.interruptVector, ComInterrupt);
    ComPort.installed = true;
  }

  // Unmask the line; an 8259 that does not take it is given up on after a few tries.
  int writes = 0;
  std::uint8_t mask = 0;
  do {
    mask = platform::PortIn(maskPort);
    platform::PortOut(maskPort, static_cast<std::uint8_t>(mask & ~picBit));
    ++writes;
    mask = platform::PortIn(maskPort);
  } while ((mask & picBit) && writes < kUnmaskAttempts);

  platform::PortOut(ComPort.mcrAddress, kMcrOpen);
  platform::PortOut(ComPort.ierAddress, kIerOpen);

  // Clear whatever the UART had pending.
  platform::PortIn(ComPort.lsrAddress);
  platform::PortIn(ComPort.msrAddress);
  platform::PortIn(ComPort.iirAddress);
  platform::PortIn(ComPort.rbrAddress);

  // Another UART on the same line must not drive it: its OUT2 goes off.
  for (int j = 1; j <= kComPortRows; ++j) {
    const ComPortRow& other = ComPort.portTable[j - 1];
    if (j == port || other.baseAddress == 0 || other.irqLine != ComPort.irqLine || ComPort.otherMcrSaved[j - 1]) {
      continue;
    }
    const auto otherMcrAddress = static_cast<std::uint16_t>(other.baseAddress + 4);
    ComPort.otherMcr[j - 1] = platform::PortIn(otherMcrAddress);
    ComPort.otherMcrSaved[j - 1] = true;
    platform::IoDelay();
    platform::PortOut(otherMcrAddress, static_cast<std::uint8_t>(ComPort.otherMcr[j - 1] & ~kMcrOut2));
  }

  platform::EnableInterrupts();
}
