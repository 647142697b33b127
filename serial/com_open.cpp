/*
 * Programs the UART of a chosen port, hooks its interrupt and keeps what ComClose needs to put
 * things back. ComSetRate stores the rate; ComReopen turns it into a table entry, closes the port
 * and calls ComOpen with the stored line settings. ComOpen first fills in the register addresses
 * in ComPort, because saving, line setting and detection all work through them. The UART's
 * interrupts are enabled only after the handler is in place.
 */
#include "platform/pc/cpu.h"
#include "platform/pc/dos.h"
#include "serial/serial.h"
#include "serial/uart_registers.h"

namespace {

struct DivisorEntry {
  std::uint32_t rate;
  std::uint16_t divisor;  // 115200 / rate on a 1.8432 MHz UART clock
};

// 110 bit/s takes divisor 1047, which gives 110 bit/s; 768 would give 150.
constexpr DivisorEntry kDivisors[] = {
    {110, 1047}, {300, 384}, {1200, 96}, {2400, 48}, {4800, 24}, {9600, 12}, {19200, 6}, {38400, 3}, {57600, 2},
};
// One past the last index of the nine table entries, so DivisorOf gives kFallbackDivisor.
constexpr std::uint8_t kFallbackEntry = 9;  // any other rate runs at 115200
constexpr std::uint16_t kFallbackDivisor = 1;

constexpr int kMaxUnmaskWrites = 11;

std::uint16_t DivisorOf(std::uint8_t entry) {
  return entry < std::size(kDivisors) ? kDivisors[entry].divisor : kFallbackDivisor;
}

std::uint16_t PicMaskPort() { return ComPort.irqLine < 8 ? kMasterPicMask : kSlavePicMask; }
std::uint8_t PicBit() { return static_cast<std::uint8_t>(1u << (ComPort.irqLine & 7)); }

void SaveRegisters() {
  ComPort.savedMcr = platform::PortIn(ComPort.mcr);
  ComPort.savedIer = platform::PortIn(ComPort.ier);
  ComPort.savedLcr = platform::PortIn(ComPort.lcr);
  // With DLAB set, the ier and rbrThr addresses read the divisor's high and low bytes; clearing it
  // below gives them back their usual meaning.
  platform::PortOut(ComPort.lcr, ComPort.savedLcr | kLcrDlab);
  ComPort.savedDlm = platform::PortIn(ComPort.ier);
  ComPort.savedDll = platform::PortIn(ComPort.rbrThr);
  platform::PortOut(ComPort.lcr, ComPort.savedLcr & ~kLcrDlab);
  // Nonzero if the line was masked; ComClose ORs it back into the mask.
  ComPort.savedPicBit = platform::PortIn(PicMaskPort()) & PicBit();
  ComPort.registersSaved = true;
}

void UnmaskIrqLine() {
  const std::uint16_t maskPort = PicMaskPort();
  // Some controllers need more than one write before the bit reads clear.
  for (int writes = 0; writes < kMaxUnmaskWrites;) {
    const std::uint8_t mask = platform::PortIn(maskPort);
    platform::PortOut(maskPort, mask & ~PicBit());
    ++writes;
    if ((platform::PortIn(maskPort) & PicBit()) == 0) break;
  }
}

// Another UART on the same IRQ line must not drive it while this one is open.
void QuietSharedLinePorts(std::uint8_t port) {
  for (int j = 1; j <= kPortTableSize; ++j) {
    if (j == port || ComPort.portBase[j] == 0 || ComPort.portIrq[j] != ComPort.irqLine) continue;
    // A second save would record the MCR with OUT2 already cleared, and ComClose would restore
    // that.
    if (ComPort.otherMcrSaved[j]) continue;
    const std::uint16_t otherMcr = static_cast<std::uint16_t>(ComPort.portBase[j] + kMcrOffset);
    ComPort.otherMcr[j] = platform::PortIn(otherMcr);
    ComPort.otherMcrSaved[j] = true;
    // On a PC, OUT2 connects the UART's interrupt output to the IRQ line.
    platform::PortOut(otherMcr, ComPort.otherMcr[j] & ~kMcrOut2);
  }
}

}  // namespace

// Ports count from 1. The range is checked first, so portBase is not indexed outside the table.
bool ComPortExists(std::uint8_t port) { return port >= 1 && port <= kPortTableSize && ComPort.portBase[port] != 0; }

// 115200 does not fit in 16 bits: it arrives as 49664, matches no table rate and so gets divisor
// 1, which is 115200 again.
void ComSetRate(std::uint16_t rate) {
  ComPort.rate = rate;
  ComReopen();
}

void ComReopen() {
  std::uint8_t entry = kFallbackEntry;
  for (std::uint8_t i = 0; i < std::size(kDivisors); ++i) {
    if (kDivisors[i].rate == ComPort.rate) entry = i;
  }
  // ComClose must run before ComOpen overwrites the register addresses: it restores the port that
  // was open, even if portNumber has changed since.
  ComClose();
  if (!ComPortExists(ComPort.portNumber)) return;
  ComOpen(ComPort.portNumber, entry, ComPort.parity, ComPort.dataBits == 7 ? 0 : 1, ComPort.stopBits == 1 ? 0 : 1);
  ComFlushTransmit();
  ComFlushReceive();
}

void ComOpen(std::uint8_t port, std::uint8_t divisorEntry, char parity, std::uint8_t wordSelect,
             std::uint8_t stopSelect) {
  // A port without an address is refused: nothing is programmed, so no I/O
  // address or vector of other hardware is touched.
  if (!ComPortExists(port)) return;
  ComPort.irqLine = ComPort.portIrq[port];
  ComPort.baseAddress = ComPort.portBase[port];
  ComPort.rbrThr = static_cast<std::uint16_t>(ComPort.baseAddress + kRbrThrOffset);
  ComPort.ier = static_cast<std::uint16_t>(ComPort.baseAddress + kIerOffset);
  ComPort.iirFcr = static_cast<std::uint16_t>(ComPort.baseAddress + kIirFcrOffset);
  ComPort.lcr = static_cast<std::uint16_t>(ComPort.baseAddress + kLcrOffset);
  ComPort.mcr = static_cast<std::uint16_t>(ComPort.baseAddress + kMcrOffset);
  ComPort.lsr = static_cast<std::uint16_t>(ComPort.baseAddress + kLsrOffset);
  ComPort.msr = static_cast<std::uint16_t>(ComPort.baseAddress + kMsrOffset);
  ComPort.scr = static_cast<std::uint16_t>(ComPort.baseAddress + kScrOffset);

  // Saved once, before the first open, so a change of rate keeps what the
  // door found.
  if (!ComPort.registersSaved) SaveRegisters();

  platform::PortOut(ComPort.iirFcr, 0);
  platform::PortIn(ComPort.iirFcr);
  ComPort.openPort = port;

  std::uint8_t lineControl = 0;
  switch (parity) {
    case 'E':
      lineControl = kLcrParityEven;
      break;
    case 'O':
      lineControl = kLcrParityOdd;
      break;
    case 'M':
      lineControl = kLcrParityMark;
      break;
    case 'S':
      lineControl = kLcrParitySpace;
      break;
    default:
      break;
  }
  lineControl |= wordSelect == 0 ? kLcrWord7 : kLcrWord8;
  if (stopSelect == 1) lineControl |= kLcrTwoStopBits;
  ComSetLine(lineControl, divisorEntry);

  // ComSetLine has left DLAB clear, so this reaches the interrupt enable register and not the
  // divisor's high byte.
  platform::PortOut(ComPort.ier, 0);
  platform::DisableInterrupts();
  ComDetectUart();
  // On a port already hooked the vector is ComInterrupt itself; saving it would lose the handler
  // ComClose has to restore.
  if (!ComPort.installed) {
    ComPort.oldVector = platform::dos::GetVector(ComPort.portVector[port]);
    platform::dos::SetVector(ComPort.portVector[port], ComInterrupt);
    ComPort.installed = true;
  }
  UnmaskIrqLine();
  platform::PortOut(ComPort.mcr, kMcrDtr | kMcrRts | kMcrOut2);
  platform::PortOut(ComPort.ier, kIerReceivedData | kIerLineStatus | kIerModemStatus);
  // Whatever the UART had pending is read away.
  platform::PortIn(ComPort.lsr);
  platform::PortIn(ComPort.msr);
  platform::PortIn(ComPort.iirFcr);
  platform::PortIn(ComPort.rbrThr);
  QuietSharedLinePorts(port);
  platform::EnableInterrupts();
}

// Rate 110 has divisor 1047, or 0x0417: 0x04 goes to the ier address and 0x17 to rbrThr while DLAB
// is set.
void ComSetLine(std::uint8_t lineControl, std::uint8_t divisorEntry) {
  const std::uint16_t divisor = DivisorOf(divisorEntry);
  platform::PortOut(ComPort.lcr, kLcrDlab | lineControl);
  platform::PortOut(ComPort.ier, static_cast<std::uint8_t>(divisor >> 8));
  platform::PortOut(ComPort.rbrThr, static_cast<std::uint8_t>(divisor & 0xFF));
  platform::PortOut(ComPort.lcr, lineControl);
}

void ComDetectUart() {
  ComPort.is8250 = false;
  ComPort.is16450 = false;
  ComPort.hasFifo = false;
  // FIFO on with an 8-byte receive trigger; older UARTs ignore the write.
  platform::PortOut(ComPort.iirFcr, kFcrTrigger8 | kFcrEnable);
  // A UART with a working FIFO shows it in the top bits of IIR. The FIFO is left on, and the
  // scratch test is skipped.
  if (platform::PortIn(ComPort.iirFcr) >= kIirFifosEnabled) {
    ComPort.hasFifo = true;
    return;
  }
  platform::PortOut(ComPort.scr, kScratchTestValue);
  // The original 8250 has no scratch register, so the value does not read back.
  if (platform::PortIn(ComPort.scr) == kScratchTestValue) {
    ComPort.is16450 = true;
  } else {
    ComPort.is8250 = true;
  }
}
