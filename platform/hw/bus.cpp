/*
 * Passes a port access to the device whose range holds the address, as an offset into that range.
 * Map keeps ranges apart, so at most one device can answer.
 */
#include "platform/hw/bus.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

void Bus::Map(std::uint16_t first, std::uint16_t count, IoDevice* device) {
  for (const Range& r : ranges_) {
    // The sums are computed as int, so first FFF8h with count 8 ends at 10000h instead of wrapping
    // to 0.
    const bool overlaps = first < r.first + r.count && r.first < first + count;
    if (overlaps) throw std::logic_error("I/O ranges overlap");
  }
  ranges_.push_back({first, count, device});
}

void Bus::Unmap(IoDevice* device) {
  std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
}

const Bus::Range* Bus::Find(std::uint16_t address) {
  const auto holds = [address](const Range& r) { return address >= r.first && address < r.first + r.count; };
  // Unmap may shrink the list or shift another range into this slot, so both are checked.
  if (lastFound_ < ranges_.size() && holds(ranges_[lastFound_])) return &ranges_[lastFound_];
  for (std::size_t i = 0; i < ranges_.size(); ++i) {
    if (holds(ranges_[i])) {
      lastFound_ = i;
      return &ranges_[i];
    }
  }
  return nullptr;
}

std::uint8_t Bus::In(std::uint16_t address) {
  const Range* r = Find(address);
  return r ? r->device->In(static_cast<std::uint16_t>(address - r->first)) : 0xFF;
}

void Bus::Out(std::uint16_t address, std::uint8_t value) {
  if (const Range* r = Find(address)) r->device->Out(static_cast<std::uint16_t>(address - r->first), value);
}

}  // namespace platform
