#include "platform/pc/cpu.h"
#include "serial/serial.h"

bool ComCharWaiting() { return ComPort.rxRead != ComPort.rxWrite; }

char ComReadChar() {
  const char ch = static_cast<char>(ComPort.rxBuffer[ComPort.rxRead]);
  ComPort.rxRead = static_cast<std::uint16_t>((ComPort.rxRead + 1) & kRxMask);
  // The interrupt service also changes the count; one step with interrupts
  // off keeps the two from losing an update.
  platform::DisableInterrupts();
  --ComPort.rxCount;
  platform::EnableInterrupts();
  if (ComPort.flowControl && !ComPort.rtsRaised && ComPort.rxCount <= kRxLowWater) {
    ComSetRtsLine(true);
    ComPort.rtsRaised = true;
  }
  return ch;
}

void ComFlushReceive() {
  ComPort.rxRead = 0;
  ComPort.rxWrite = 0;
  ComPort.rxCount = 0;
  ComSetRtsLine(true);
  ComPort.rtsRaised = true;
}
