// What the door does as a CPU: byte input and output on I/O ports and the
// interrupt flag.  Each port access is an instruction boundary, where a
// pending interrupt is taken if the flag is set.
#pragma once

#include <cstdint>

namespace platform {

std::uint8_t PortIn(std::uint16_t address);
void PortOut(std::uint16_t address, std::uint8_t value);
void DisableInterrupts();  // cli
void EnableInterrupts();   // sti
// The short pause a driver leaves between reading a device register and
// writing it back.  Costs nothing here; it marks the place.
void IoDelay();

}  // namespace platform
