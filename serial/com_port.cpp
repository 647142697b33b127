/*
 * Holds the driver's one port record and its rate tables, with the routines that give the UART
 * kind flags, the saved-register marks, the port table and the installed state their starting
 * values.
 */
#include "serial/com_internal.h"

ComPortRecord ComPort;

// Entry 0 serves a request for 110 bit/s: 115200 / 1047 is 110.03, so the
// line really runs at the rate asked for.
const std::uint16_t kComDivisors[kComDivisorEntries] = {1047, 384, 96, 48, 24, 12, 6, 3, 2, 1};
// Entry i pairs with divisor i: 115200 / 384 is 300. The last divisor has no rate here; ComReopen
// falls back to it.
const std::uint32_t kComRates[kComDivisorEntries - 1] = {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600};

void ComInit() {
  ComPort.is8250 = false;
  ComPort.is16450 = false;
  ComPort.hasFifo = false;
  ComPort.registersSaved = false;
  for (int j = 0; j < kComPortRows; ++j) {
    ComPort.otherMcr[j] = 0;
    ComPort.otherMcrSaved[j] = false;
  }
}

void ComSetDefaults() {
  static constexpr ComPortRow kRows[kComPortRows] = {
      {0x3F8, 4, 0x0C}, {0x2F8, 3, 0x0B}, {0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B},
      {0, 0, 0x08},     {0, 0, 0x08},     {0, 0, 0x08},     {0, 0, 0x08},
  };
  for (int j = 0; j < kComPortRows; ++j) ComPort.portTable[j] = kRows[j];
}

void ComResetState() {
  ComPort.installed = false;
  ComPort.rxCount = 0;
}
