#include "platform/pc/cpu.h"
#include "platform/pc/crt.h"
#include "serial/serial.h"
#include "serial/uart_registers.h"

namespace {

constexpr unsigned kCtsPollMs = 20;
constexpr unsigned kDtrPulseMs = 500;

// Read-modify-write of a register of the open port.  A port that never had
// an address is left alone.
template <typename Change>
void ModifyRegister(std::uint16_t address, Change change) {
  if (ComPort.baseAddress == 0) return;
  const std::uint8_t value = platform::PortIn(address);
  platform::IoDelay();
  platform::PortOut(address, change(value));
}

}  // namespace

void ComRaiseRts() {
  if (ComPort.flowControl) ModifyRegister(ComPort.mcr, [](std::uint8_t v) { return v | kMcrRts; });
}

void ComSetRtsLine(bool raised) {
  ModifyRegister(ComPort.mcr, [raised](std::uint8_t v) { return raised ? v | kMcrRts : v & ~kMcrRts; });
}

void ComSetDtr(std::uint8_t state) {
  ModifyRegister(ComPort.mcr, [state](std::uint8_t v) {
    if (state == 1) return static_cast<std::uint8_t>(v | kMcrDtr);
    if (state == 0) return static_cast<std::uint8_t>(v & ~kMcrDtr);
    return v;
  });
}

void ComPulseDtr() {
  ComSetDtr(0);
  platform::crt::Delay(kDtrPulseMs);
  ComSetDtr(1);
}

bool ComWaitCts(std::int16_t tries) {
  // A port that never had an address has no CTS to read.
  if (ComPort.baseAddress == 0) return false;
  bool seen = false;
  for (std::int16_t counter = 0; counter < tries && !seen; ++counter) {
    seen = (platform::PortIn(ComPort.msr) & kMsrClearToSend) != 0;
    platform::crt::Delay(kCtsPollMs);
  }
  return seen;
}

void ComFlushTransmit() {
  ModifyRegister(ComPort.ier, [](std::uint8_t v) { return static_cast<std::uint8_t>(v & ~kIerTransmitterEmpty); });
}
