#include "platform/hw/bus.h"

#include <algorithm>
#include <stdexcept>

namespace platform {

void Bus::Map(std::uint16_t first, std::uint16_t count, IoDevice* device) {
  for (const Range& r : ranges_) {
    const bool overlaps = first < r.first + r.count && r.first < first + count;
    if (overlaps) throw std::logic_error("I/O ranges overlap");
  }
  ranges_.push_back({first, count, device});
}

void Bus::Unmap(IoDevice* device) {
  std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
}

const Bus::Range* Bus::Find(std::uint16_t address) const {
  for (const Range& r : ranges_) {
    if (address >= r.first && address < r.first + r.count) return &r;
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
