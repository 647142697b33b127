// The door's records on a test machine, for tests that call the door's
// procedures one by one: a fresh machine made current, the program loaded,
// and everything written through DOS to the local screen kept.
#pragma once

#include <memory>
#include <string>

#include "door/door.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

class DoorState {
 public:
  explicit DoorState(int hour = 12, int minute = 0, int second = 0)
      : machine_(platform::Machine::ForTest(dir_.path(), {2026, 12, 22}, hour, minute, second)), current_(*machine_) {
    LoadProgram();
    machine_->console().SetDosOutputObserver([this](std::uint8_t ch) { local_.push_back(static_cast<char>(ch)); });
  }

  TempDir& dir() { return dir_; }
  platform::Machine& machine() { return *machine_; }
  platform::ConsoleModel& console() { return machine_->console(); }
  // What reached the local screen through DOS since the last call.
  std::string TakeLocal() { return std::exchange(local_, std::string()); }

 private:
  TempDir dir_;
  std::unique_ptr<platform::Machine> machine_;
  platform::ScopedMachine current_;
  std::string local_;
};

}  // namespace testing_support
