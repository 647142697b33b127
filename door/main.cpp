// bworvand: the door as a BBS host starts it.
#include <cstdlib>
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/machine.h"
#include "platform/program.h"
#include "platform/wiring.h"

int main(int argc, char** argv) {
  platform::InstallProcessSignalHandlers();
  auto machine = platform::Machine::Real();
  // The caller on standard input/output when they are not a terminal.
  auto wiring = platform::WireDoorDefaults(*machine);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return platform::RunProgram(*machine, DoorProgram, std::move(arguments));
}
