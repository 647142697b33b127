#include "platform/hw/pic8259.h"

#include "platform/hw/pic8259_registers.h"

namespace platform {

namespace {

constexpr int kSpuriousLine = 7;
// The ISA bus's IRQ2 pin is wired to the slave's line 1 on an AT.
constexpr int kIrq2Pin = 2;
constexpr int kIrq2Redirected = 9;
// The mask the BIOS leaves on the master: timer, keyboard, cascade and floppy open.
constexpr std::uint8_t kBiosMasterMask = 0xB8;

std::uint8_t Bit(int line) { return static_cast<std::uint8_t>(1u << line); }

}  // namespace

Pic8259Pair::Pic8259Pair(Bus& bus) : bus_(bus) {
  chips_[kMaster].vectorBase = pic::kMasterVectorBase;
  chips_[kMaster].imr = kBiosMasterMask;
  chips_[kSlave].vectorBase = pic::kSlaveVectorBase;
  chips_[kSlave].imr = 0xFF;
  bus_.Map(pic::kMasterBase, pic::kPortCount, &masterPorts_);
  bus_.Map(pic::kSlaveBase, pic::kPortCount, &slavePorts_);
}

Pic8259Pair::~Pic8259Pair() {
  bus_.Unmap(&masterPorts_);
  bus_.Unmap(&slavePorts_);
}

void Pic8259Pair::SetIrqLevel(int irq, bool high) {
  if (irq < 0 || irq >= 2 * pic::kLinesPerChip) return;
  if (irq == kIrq2Pin) irq = kIrq2Redirected;
  Chip& c = chips_[irq / pic::kLinesPerChip];
  const std::uint8_t bit = Bit(irq % pic::kLinesPerChip);
  if (high && !(c.inputs & bit)) c.irr |= bit;          // the rising edge latches the request
  if (!high) c.irr &= static_cast<std::uint8_t>(~bit);  // fell before acknowledge: request gone
  c.inputs = high ? (c.inputs | bit) : (c.inputs & ~bit);
  RecomputeOutput();
}

// --- the interrupt output ---

std::uint8_t Pic8259Pair::Requests(int chip) const {
  const Chip& c = chips_[chip];
  std::uint8_t requests = c.irr;
  // The slave's output is the master's cascade input.
  if (chip == kMaster && !c.single && Output(kSlave)) requests |= Bit(pic::kCascadeLine);
  return requests & static_cast<std::uint8_t>(~c.imr);
}

int Pic8259Pair::WinningRequest(int chip) const {
  const Chip& c = chips_[chip];
  const std::uint8_t requests = Requests(chip);
  // Nearly always nothing is asked for: looked at on every port access and
  // every wait, that case takes no look at the priorities.
  if (requests == 0) return -1;
  for (int line = 0; line < pic::kLinesPerChip; ++line) {
    if (c.isr & Bit(line)) return -1;  // equal or higher priority in service
    if (requests & Bit(line)) return line;
  }
  return -1;
}

bool Pic8259Pair::Output(int chip) const { return WinningRequest(chip) >= 0; }

bool Pic8259Pair::InterruptPending() { return output_; }

std::uint8_t Pic8259Pair::Acknowledge() {
  const std::uint8_t vector = AcknowledgedVector();
  RecomputeOutput();
  return vector;
}

std::uint8_t Pic8259Pair::AcknowledgedVector() {
  Chip& master = chips_[kMaster];
  const int line = WinningRequest(kMaster);
  if (line < 0) return static_cast<std::uint8_t>(master.vectorBase + kSpuriousLine);
  master.isr |= Bit(line);
  if (line != pic::kCascadeLine || master.single) {
    master.irr &= static_cast<std::uint8_t>(~Bit(line));
    return static_cast<std::uint8_t>(master.vectorBase + line);
  }
  // The cascade line: the slave puts its own winner's vector on the bus.
  Chip& slave = chips_[kSlave];
  const int slaveLine = WinningRequest(kSlave);
  if (slaveLine < 0) return static_cast<std::uint8_t>(slave.vectorBase + kSpuriousLine);
  slave.isr |= Bit(slaveLine);
  slave.irr &= static_cast<std::uint8_t>(~Bit(slaveLine));
  return static_cast<std::uint8_t>(slave.vectorBase + slaveLine);
}

// --- the ports ---

std::uint8_t Pic8259Pair::Read(int chip, std::uint16_t offset) {
  const Chip& c = chips_[chip];
  switch (offset) {
    case pic::kCommand:
      return c.readIsr ? c.isr : c.irr;
    default:  // pic::kData
      return c.imr;
  }
}

Pic8259Pair::Command Pic8259Pair::Decode(const Chip& c, std::uint16_t offset, std::uint8_t value) {
  if (offset == pic::kCommand) {
    if (value & pic::kIcw1) return Command::kIcw1;
    return (value & pic::kOcw3) ? Command::kOcw3 : Command::kOcw2;
  }
  switch (c.initStep) {
    case InitStep::kIcw2:
      return Command::kIcw2;
    case InitStep::kIcw3:
      return Command::kIcw3;
    case InitStep::kIcw4:
      return Command::kIcw4;
    case InitStep::kRunning:
      break;
  }
  return Command::kOcw1;
}

void Pic8259Pair::Write(int chip, std::uint16_t offset, std::uint8_t value) {
  WriteRegister(chip, offset, value);
  RecomputeOutput();
}

void Pic8259Pair::WriteRegister(int chip, std::uint16_t offset, std::uint8_t value) {
  Chip& c = chips_[chip];
  const InitStep afterIcw3 = c.expectIcw4 ? InitStep::kIcw4 : InitStep::kRunning;
  switch (Decode(c, offset, value)) {
    case Command::kIcw1:
      // Starts initialisation, from any state: requests, service and mask are
      // cleared and the data port takes ICW2 next.  The trigger mode bit
      // (pic::kIcw1LevelTriggered) is ignored: ISA lines are edges.
      c.irr = c.isr = c.imr = 0;
      c.readIsr = false;
      c.expectIcw4 = value & pic::kIcw1NeedsIcw4;
      c.single = value & pic::kIcw1Single;
      c.initStep = InitStep::kIcw2;
      break;
    case Command::kIcw2:
      c.vectorBase = value & pic::kIcw2VectorBase;
      // A single chip has no cascade wiring to be told about.
      c.initStep = c.single ? afterIcw3 : InitStep::kIcw3;
      break;
    case Command::kIcw3:
      // The cascade wiring, fixed on a PC.
      c.initStep = afterIcw3;
      break;
    case Command::kIcw4:
      // The mode bits: the PC's pic::kIcw4Mode8086 with normal end of
      // interrupt is the mode modelled; pic::kIcw4AutoEoi is ignored.
      c.initStep = InitStep::kRunning;
      break;
    case Command::kOcw1:
      c.imr = value;
      break;
    case Command::kOcw2:
      // Only the end-of-interrupt commands act.  Rotation is not modelled: a
      // rotating end of interrupt (pic::kOcw2Rotate) counts as a plain one,
      // and the priority commands without pic::kOcw2Eoi do nothing.
      if (!(value & pic::kOcw2Eoi)) break;
      if (value & pic::kOcw2Specific) {
        c.isr &= static_cast<std::uint8_t>(~Bit(value & pic::kOcw2Level));
      } else {
        c.isr &= static_cast<std::uint8_t>(c.isr - 1);  // the highest priority in service: the lowest bit
      }
      break;
    case Command::kOcw3:
      // Chooses what the command port reads; without pic::kOcw3ReadRegister the choice stands.
      if (value & pic::kOcw3ReadRegister) c.readIsr = value & pic::kOcw3ReadIsr;
      break;
  }
}

}  // namespace platform
