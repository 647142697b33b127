// The pseudo-random number generator: seeded from the clock at start-up (or by
// a test), giving integers uniform below a bound.
#pragma once

#include <cstdint>

namespace platform {

class Random {
 public:
  void Seed(std::uint64_t seed) { state_ = seed; }
  // Uniform in 0 .. bound-1 (rejection sampling, so no value is favoured);
  // 0 for a bound of 0 or less.
  std::int32_t Below(std::int32_t bound);

 private:
  std::uint64_t Next();
  std::uint64_t state_ = 0;
};

}  // namespace platform

namespace platform {

// The running machine's generator, as the door's runtime offers it.
void Randomize();  // seed from the clock
std::int32_t RandomBelow(std::int32_t bound);

}  // namespace platform
