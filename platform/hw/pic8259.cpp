#include "platform/hw/pic8259.h"

namespace platform {

namespace {

constexpr std::uint16_t kMasterPorts = 0x20;
constexpr std::uint16_t kSlavePorts = 0xA0;
constexpr int kCascadeLine = 2;
constexpr int kSpuriousLine = 7;

constexpr std::uint8_t kIcw1 = 0x10;
constexpr std::uint8_t kIcw1NeedsIcw4 = 0x01;
constexpr std::uint8_t kIcw1Single = 0x02;
constexpr std::uint8_t kOcw3 = 0x08;
constexpr std::uint8_t kOcw3SetReadRegister = 0x02;
constexpr std::uint8_t kOcw3ReadIsr = 0x01;

}  // namespace

Pic8259Pair::Pic8259Pair(Bus& bus) : bus_(bus) {
  chips_[0].vectorBase = 0x08;
  chips_[0].imr = 0xB8;
  chips_[1].vectorBase = 0x70;
  chips_[1].imr = 0xFF;
  bus_.Map(kMasterPorts, 2, &masterPorts_);
  bus_.Map(kSlavePorts, 2, &slavePorts_);
}

Pic8259Pair::~Pic8259Pair() {
  bus_.Unmap(&masterPorts_);
  bus_.Unmap(&slavePorts_);
}

void Pic8259Pair::SetIrqLevel(int irq, bool high) {
  if (irq < 0 || irq > 15) return;
  // The ISA bus's IRQ2 pin is wired to the slave's line 1 (IRQ 9) on an AT.
  if (irq == kCascadeLine) irq = 9;
  Chip& c = chips_[irq >> 3];
  const auto bit = static_cast<std::uint8_t>(1u << (irq & 7));
  if (high && !(c.inputs & bit)) c.irr |= bit;  // the rising edge latches the request
  if (!high) c.irr &= static_cast<std::uint8_t>(~bit);  // fell before acknowledge: request gone
  c.inputs = high ? (c.inputs | bit) : (c.inputs & ~bit);
}

std::uint8_t Pic8259Pair::Requests(int chip) const {
  const Chip& c = chips_[chip];
  std::uint8_t requests = c.irr;
  // The slave's output is the master's cascade input.
  if (chip == 0 && !c.single && WinningRequest(1) >= 0) requests |= 1u << kCascadeLine;
  return requests & static_cast<std::uint8_t>(~c.imr);
}

int Pic8259Pair::WinningRequest(int chip) const {
  const Chip& c = chips_[chip];
  const std::uint8_t requests = Requests(chip);
  for (int line = 0; line < 8; ++line) {
    const auto bit = static_cast<std::uint8_t>(1u << line);
    if (c.isr & bit) return -1;  // equal or higher priority in service
    if (requests & bit) return line;
  }
  return -1;
}

bool Pic8259Pair::InterruptPending() { return WinningRequest(0) >= 0; }

std::uint8_t Pic8259Pair::Acknowledge() {
  Chip& master = chips_[0];
  const int line = WinningRequest(0);
  if (line < 0) return static_cast<std::uint8_t>(master.vectorBase + kSpuriousLine);
  master.isr |= static_cast<std::uint8_t>(1u << line);
  if (line != kCascadeLine || master.single) {
    master.irr &= static_cast<std::uint8_t>(~(1u << line));
    return static_cast<std::uint8_t>(master.vectorBase + line);
  }
  Chip& slave = chips_[1];
  const int slaveLine = WinningRequest(1);
  if (slaveLine < 0) return static_cast<std::uint8_t>(slave.vectorBase + kSpuriousLine);
  slave.isr |= static_cast<std::uint8_t>(1u << slaveLine);
  slave.irr &= static_cast<std::uint8_t>(~(1u << slaveLine));
  return static_cast<std::uint8_t>(slave.vectorBase + slaveLine);
}

std::uint8_t Pic8259Pair::Read(int chip, std::uint16_t offset) {
  const Chip& c = chips_[chip];
  switch (offset) {
    case 0:
      return c.readIsr ? c.isr : c.irr;
    default:
      return c.imr;
  }
}

void Pic8259Pair::Write(int chip, std::uint16_t offset, std::uint8_t value) {
  Chip& c = chips_[chip];
  if (offset == 0) {
    if (value & kIcw1) {
      // ICW1 starts initialisation: everything is cleared, ICW2 comes next.
      c.irr = c.isr = c.imr = 0;
      c.readIsr = false;
      c.expectIcw4 = value & kIcw1NeedsIcw4;
      c.single = value & kIcw1Single;
      c.initStep = 2;
    } else if (value & kOcw3) {
      if (value & kOcw3SetReadRegister) c.readIsr = value & kOcw3ReadIsr;
    } else {
      // OCW2: bit 5 is end of interrupt, bit 6 makes it specific, bit 7
      // (rotation) is not modelled and counts as a plain end of interrupt.
      const bool eoi = value & 0x20;
      const bool specific = value & 0x40;
      if (!eoi) return;
      if (specific) {
        c.isr &= static_cast<std::uint8_t>(~(1u << (value & 7)));
      } else {
        c.isr &= static_cast<std::uint8_t>(c.isr - 1);  // clears the highest-priority (lowest) bit
      }
    }
    return;
  }
  switch (c.initStep) {
    case 2:  // ICW2: vector base
      c.vectorBase = value & 0xF8;
      c.initStep = !c.single ? 3 : (c.expectIcw4 ? 4 : 0);
      break;
    case 3:  // ICW3: cascade wiring, fixed on a PC
      c.initStep = c.expectIcw4 ? 4 : 0;
      break;
    case 4:  // ICW4: mode bits, not modelled
      c.initStep = 0;
      break;
    default:  // OCW1: the mask
      c.imr = value;
      break;
  }
}

}  // namespace platform
