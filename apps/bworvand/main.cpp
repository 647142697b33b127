// bworvand: the door as a BBS host starts it.  With standard input and output
// a terminal, that terminal is the sysop's screen and the COM ports are
// empty; otherwise they are the caller's line and the screen is headless,
// its lines going to the sysop's journal on standard error.
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/pc/console_attach.h"
#include "platform/pc/journal.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "apps/bworvand/wiring.h"

int main(int argc, char** argv) {
  platform::InstallProcessSignalHandlers();
  platform::SetJournalName("bworvand");
  auto machine = platform::Machine::Real();
  machine->journalEnd = true;
  auto wiring = platform::WireDoorDefaults(*machine);
  auto console = platform::AttachTerminalIfInteractive(*machine);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const int code = platform::RunProgram(*machine, DoorProgram, std::move(arguments));
  console.reset();  // the terminal goes back before the machine does
  wiring.reset();
  return code;
}
