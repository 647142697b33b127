/*
 * Seeds and draws from the current machine's generator; the seed combines the clock's start date
 * and time, so equal clocks seed alike.
 */
#include "platform/dos/random.h"
#include "platform/pc/machine.h"

namespace platform {

void Randomize() {
  Machine& m = CurrentMachine();
  const std::uint64_t days = static_cast<std::uint64_t>(DaysFromCivil(m.clock().StartDate()));
  m.random().Seed(days * kMicrosPerDay + m.clock().Now());
}

std::int32_t RandomBelow(std::int32_t bound) { return CurrentMachine().random().Below(bound); }

}  // namespace platform
