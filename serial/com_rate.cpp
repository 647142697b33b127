/*
 * Changes the line speed by closing the port and opening it again with the divisor entry found for
 * the stored rate.
 */
#include "serial/com_internal.h"

void ComSetRate(std::uint16_t rate) {
  ComPort.rate = rate;
  ComReopen();
}

void ComReopen() {
  // A rate missing from the table keeps this last entry; 9600 gives entry 5, divisor 12.
  int entry = kComDivisorEntries - 1;
  for (int i = 0; i < kComDivisorEntries - 1; ++i) {
    if (ComPort.rate == kComRates[i]) {
      entry = i;
      break;
    }
  }
  ComClose();
  const int wordSelect = ComPort.dataBits == 7 ? 0 : 1;
  const int stopSelect = ComPort.stopBits == 1 ? 0 : 1;
  ComOpen(ComPort.portNumber, entry, ComPort.parity, wordSelect, stopSelect);
  ComFlushTransmit();
  ComFlushReceive();
}
