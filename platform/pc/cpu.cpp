/*
 * Forwards the door's port, interrupt and idle calls to the current machine.
 */
#include "platform/pc/cpu.h"

#include "platform/pc/machine.h"

namespace platform {

std::uint8_t PortIn(std::uint16_t address) {
  Machine& m = CurrentMachine();
  // The value is taken before Boundary, so an interrupt handled there cannot change what this read
  // returns.
  const std::uint8_t value = m.bus().In(address);
  m.Boundary();
  return value;
}

void PortOut(std::uint16_t address, std::uint8_t value) {
  Machine& m = CurrentMachine();
  m.bus().Out(address, value);
  m.Boundary();
}

void DisableInterrupts() { CurrentMachine().DisableInterrupts(); }

void EnableInterrupts() { CurrentMachine().EnableInterrupts(); }

void IoDelay() {}

}  // namespace platform

namespace platform {

void IdleUntilEvent(int ticks) { CurrentMachine().Idle(ticks); }

}  // namespace platform
