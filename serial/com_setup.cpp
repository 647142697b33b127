/*
 * Defines the port record and resets it in parts, copying the port table in from constants.
 */
#include "serial/serial.h"
#include "serial/uart_registers.h"

namespace {

struct PortEntry {
  std::uint16_t base;
  std::uint8_t irq;
  std::uint8_t vector;
};

// Ports 5 to 8 have no address on a PC; the driver refuses to open them.
constexpr PortEntry kPortTable[kPortTableSize] = {
    {kComBase[0], 4, 0x0C}, {kComBase[1], 3, 0x0B}, {kComBase[2], 4, 0x0C}, {kComBase[3], 3, 0x0B},
    {0, 0, 0x08},           {0, 0, 0x08},           {0, 0, 0x08},           {0, 0, 0x08},
};

}  // namespace

ComPortRecord ComPort{};

// This zeroes the port table too, so ComSetDefaults has to run again before a port is looked up.
void ComClearPort() { ComPort = {}; }

void ComInit() {
  ComPort.is8250 = false;
  ComPort.is16450 = false;
  ComPort.hasFifo = false;
  ComPort.registersSaved = false;
  // The arrays are indexed by port number and have one element more than there are ports, hence
  // the inclusive bound.
  for (int j = 0; j <= kPortTableSize; ++j) {
    ComPort.otherMcr[j] = 0;
    ComPort.otherMcrSaved[j] = false;
  }
}

void ComSetDefaults() {
  for (int j = 1; j <= kPortTableSize; ++j) {
    // Port 2 takes kPortTable[1]: 0x2F8, IRQ 3.
    ComPort.portBase[j] = kPortTable[j - 1].base;
    ComPort.portIrq[j] = kPortTable[j - 1].irq;
    ComPort.portVector[j] = kPortTable[j - 1].vector;
  }
}

void ComResetState() {
  ComPort.installed = false;
  ComPort.rxCount = 0;
}
