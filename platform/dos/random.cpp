/*
 * Steps a 64-bit state, mixes it into a value and reduces that to the bound.
 */
#include "platform/dos/random.h"

namespace platform {

std::uint64_t Random::Next() {
  // splitmix64: every seed, 0 included, gives a full-period stream.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::int32_t Random::Below(std::int32_t bound) {
  if (bound <= 0) return 0;
  const std::uint64_t range = static_cast<std::uint64_t>(bound);
  // The limit is a multiple of the range; for a bound of 10, the top six values are drawn again.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % range;
  std::uint64_t value = Next();
  while (value >= limit) value = Next();
  return static_cast<std::int32_t>(value % range);
}

}  // namespace platform
