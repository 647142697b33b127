/*
 * Takes received bytes from the ring that the interrupt handler fills, and drives the modem lines
 * of the open port. ComCharWaiting must be true before ComReadChar, which does not check for an
 * empty ring itself. Register changes go through one read, pause and write step.
 */
#include "platform/cpu.h"
#include "platform/crt.h"
#include "serial/com_internal.h"

namespace {

constexpr unsigned kCtsPollMs = 20;
constexpr unsigned kDtrPulseMs = 500;

// Read, change and write back a UART register, with the recovery pause between.
void ModifyRegister(std::uint16_t address, std::uint8_t clear, std::uint8_t set) {
  const std::uint8_t value = platform::PortIn(address);
  platform::IoDelay();
  platform::PortOut(address, static_cast<std::uint8_t>((value & ~clear) | set));
}

}  // namespace

void ComRaiseRts() {
  if (ComPort.installed && ComPort.flowControl) ModifyRegister(ComPort.mcrAddress, 0, kMcrRts);
}

bool ComCharWaiting() { return ComPort.rxRead != ComPort.rxWrite; }

char ComReadChar() {
  const std::uint8_t byte = ComPort.rxBuffer[ComPort.rxRead];
  ComPort.rxRead = (ComPort.rxRead + 1) & kRxRingMask;
  --ComPort.rxCount;
  // RTS returns only at the low-water mark, not on the first byte read, so the line does not flip
  // with every character.
  if (ComPort.flowControl && !ComPort.rtsRaised && ComPort.rxCount <= kRxLowWater) {
    ModifyRegister(ComPort.mcrAddress, 0, kMcrRts);
    ComPort.rtsRaised = true;
  }
  return static_cast<char>(byte);
}

bool ComWaitCts(std::int16_t tries) {
  if (!ComPort.installed) return false;
  bool seen = false;
  // The pause follows each poll, even a successful one: 5 tries without CTS take about 100 ms.
  for (std::int16_t counter = 0; counter < tries && !seen; ++counter) {
    seen = platform::PortIn(ComPort.msrAddress) & kMsrCts;
    platform::crt::Delay(kCtsPollMs);
  }
  return seen;
}

void ComFlushReceive() {
  ComPort.rxRead = 0;
  ComPort.rxWrite = 0;
  ComPort.rxCount = 0;
  if (ComPort.installed) ModifyRegister(ComPort.mcrAddress, 0, kMcrRts);
  ComPort.rtsRaised = true;
}

void ComFlushTransmit() {
  if (ComPort.installed) ModifyRegister(ComPort.ierAddress, kIerThrEmpty, 0);
}

void ComSetDtr(std::uint8_t state) {
  if (!ComPort.installed) return;
  // Any state but 0 or 1 leaves both masks zero, so the value read is written back.
  const std::uint8_t clear = state == 0 ? kMcrDtr : 0;
  const std::uint8_t set = state == 1 ? kMcrDtr : 0;
  ModifyRegister(ComPort.mcrAddress, clear, set);
}

void ComPulseDtr() {
  ComSetDtr(0);
  platform::crt::Delay(kDtrPulseMs);
  ComSetDtr(1);
}
