// The ISA-like I/O bus: byte ports at 16-bit addresses.  A device claims a
// range of addresses; unclaimed addresses read FFh and ignore writes, as an
// empty slot does on a PC.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  // `offset` counts from the first address of the device's range.
  virtual std::uint8_t In(std::uint16_t offset) = 0;
  virtual void Out(std::uint16_t offset, std::uint8_t value) = 0;
};

class Bus {
 public:
  void Map(std::uint16_t first, std::uint16_t count, IoDevice* device);
  void Unmap(IoDevice* device);
  std::uint8_t In(std::uint16_t address);
  void Out(std::uint16_t address, std::uint8_t value);

 private:
  struct Range {
    std::uint16_t first;
    std::uint16_t count;
    IoDevice* device;
  };
  const Range* Find(std::uint16_t address);
  std::vector<Range> ranges_;
  // The range the last access found: a driver works one device's registers
  // many times in a row, so it is looked at first.
  std::size_t lastFound_ = 0;
};

// The CPU's side of the interrupt controllers: is a request waiting, and which
// vector does acknowledging it give.
class InterruptController {
 public:
  virtual ~InterruptController() = default;
  virtual bool InterruptPending() = 0;
  // The INTA cycle: moves the winning request to in-service, gives its vector.
  virtual std::uint8_t Acknowledge() = 0;
};

}  // namespace platform
