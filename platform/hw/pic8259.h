// The PC's two cascaded 8259A interrupt controllers: the master at 20h/21h
// with IRQ 0-7 on vectors 08h-0Fh, the slave at A0h/A1h with IRQ 8-15 on
// vectors 70h-77h, its output on the master's line 2.
//
// Inputs are edge-triggered as on the ISA bus: a rising edge latches the
// request in IRR; the request is dropped again if the line falls before the
// CPU acknowledges it.  Priority is fixed (line 0 highest) and fully nested:
// a request waits while a line of equal or higher priority is in service.
// The BIOS has already initialised both chips; an ICW sequence is accepted
// (the vector base is taken from ICW2, the rest is ignored).
#pragma once

#include <cstdint>

#include "platform/hw/bus.h"

namespace platform {

class Pic8259Pair final : public InterruptController {
 public:
  // Which initialisation command word the data port takes next.
  enum class InitStep { kRunning, kIcw2, kIcw3, kIcw4 };

  // One chip's state.
  struct Chip {
    std::uint8_t irr = 0;         // requests latched on a rising edge
    std::uint8_t isr = 0;         // in service
    std::uint8_t imr = 0xFF;      // masked lines
    std::uint8_t inputs = 0;      // present level of each input
    std::uint8_t vectorBase = 0;  // vector of line 0
    bool readIsr = false;         // OCW3: the command port reads ISR instead of IRR
    InitStep initStep = InitStep::kRunning;
    bool expectIcw4 = false;  // ICW1 announced an ICW4
    bool single = false;      // ICW1: no slave on the cascade line
  };

  // Maps the two chips at 20h-21h and A0h-A1h.  The masks start as the BIOS
  // leaves them: timer, keyboard, cascade and floppy open on the master, the
  // whole slave masked.
  explicit Pic8259Pair(Bus& bus);
  ~Pic8259Pair() override;
  Pic8259Pair(const Pic8259Pair&) = delete;
  Pic8259Pair& operator=(const Pic8259Pair&) = delete;

  // A device drives interrupt request line `irq` (0-15).
  void SetIrqLevel(int irq, bool high);

  bool InterruptPending() override;
  std::uint8_t Acknowledge() override;

  const Chip& master() const { return chips_[kMaster]; }
  const Chip& slave() const { return chips_[kSlave]; }

 private:
  static constexpr int kMaster = 0;
  static constexpr int kSlave = 1;

  // What a write to a chip's ports means, by port, data and init step.
  enum class Command { kIcw1, kIcw2, kIcw3, kIcw4, kOcw1, kOcw2, kOcw3 };

  class Ports final : public IoDevice {
   public:
    Ports(Pic8259Pair& pair, int chip) : pair_(pair), chip_(chip) {}
    std::uint8_t In(std::uint16_t offset) override { return pair_.Read(chip_, offset); }
    void Out(std::uint16_t offset, std::uint8_t value) override { pair_.Write(chip_, offset, value); }

   private:
    Pic8259Pair& pair_;
    int chip_;
  };

  std::uint8_t Read(int chip, std::uint16_t offset);
  void Write(int chip, std::uint16_t offset, std::uint8_t value);
  void WriteRegister(int chip, std::uint16_t offset, std::uint8_t value);
  // Acknowledge's work: the winning request goes in service.
  std::uint8_t AcknowledgedVector();
  static Command Decode(const Chip& c, std::uint16_t offset, std::uint8_t value);
  // The chip's INT output, the one place it is worked out: a request that
  // would win against what is in service.
  bool Output(int chip) const;
  // The master's output kept for the CPU, which looks at it on every port
  // access: worked out again after each change of a chip's state.
  void RecomputeOutput() { output_ = Output(kMaster); }
  // That request as a line number, or -1.
  int WinningRequest(int chip) const;
  std::uint8_t Requests(int chip) const;

  Bus& bus_;
  Chip chips_[2];
  bool output_ = false;
  Ports masterPorts_{*this, kMaster};
  Ports slavePorts_{*this, kSlave};
};

}  // namespace platform
