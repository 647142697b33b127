// bworvand: the door as a BBS host starts it.  The sysop's terminal is the
// local screen when there is one; otherwise the screen is headless.
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/console_attach.h"
#include "platform/machine.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  platform::InstallProcessSignalHandlers();
  auto machine = platform::Machine::Real();
  auto console = platform::AttachTerminalIfInteractive(*machine);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const int code = platform::RunProgram(*machine, DoorProgram, std::move(arguments));
  console.reset();  // the terminal goes back before the machine does
  return code;
}
