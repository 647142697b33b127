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

namespace platform {

// What a door's poll loop does when a poll found nothing: like HLT, it waits
// for the next thing that could change the answer -- a key, a byte from the
// line, a change of carrier, or the next tick of the seconds clock -- instead
// of spinning.  Time passes meanwhile; nothing else does.  With `ticks`, the
// clock wakes it only at the ticks-th change of the seconds count: a wait that
// knows it cannot end sooner sleeps through the seconds between.
void IdleUntilEvent(int ticks = 1);

}  // namespace platform
