// Test rigs for the serial hardware: a test machine with the PC board, a
// caller behind a Hayes modem on COM1, a timeline of scripted actions, and
// the driver opened as the serial start-up opens it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/hw/hayes_modem.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_board.h"
#include "platform/pc/program.h"
#include "tests/support/scripted_line.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

inline constexpr platform::MicroTime kMs = 1000;
inline constexpr platform::MicroTime kSec = 1'000'000;

// Actions at machine times, for what a test wants to happen during a wait.
class Timeline final : public platform::EventSource {
 public:
  void At(platform::MicroTime when, std::function<void()> action) { actions_.emplace(when, std::move(action)); }
  platform::MicroTime NextDeadline() override;
  void OnTime(platform::MicroTime now) override;

 private:
  std::multimap<platform::MicroTime, std::function<void()>> actions_;
};

// A test machine, current while the rig lives, with the board on it.  The
// driver's and the door's globals start as at program load.
class BoardRig {
 public:
  explicit BoardRig(const platform::PcBoard::UartKinds& kinds = platform::PcBoard::kAll16550A);
  ~BoardRig();

  platform::MicroTime Now() { return machine->clock().Now(); }
  // Lets the machine run (sources, interrupts) for `micros` of machine time.
  void RunFor(platform::MicroTime micros);

  TempDir dir;
  std::unique_ptr<platform::Machine> machine;
  platform::ScopedMachine current;
  platform::PcBoard board;
  Timeline timeline;
};

// A caller on COM1: scripted line behind a Hayes modem.
class CallerRig : public BoardRig {
 public:
  explicit CallerRig(platform::HayesSettings settings = {},
                     const platform::PcBoard::UartKinds& kinds = platform::PcBoard::kAll16550A);
  ~CallerRig();

  ScriptedLine line;
  platform::HayesModem modem;
};

// Fills the settings and opens the port in the order of the serial start-up.
void OpenDriver(std::uint8_t port, std::uint16_t rate, bool flowControl = true);

}  // namespace testing_support
