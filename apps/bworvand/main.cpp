// bworvand: the door as a BBS host starts it.  With standard input and output
// a terminal, that terminal is the sysop's screen and the COM ports are
// empty; otherwise they are the caller's line and the screen is headless,
// its lines going to the sysop's journal on standard error.
//
// The command line is the door's own; only "--version" or "--help" given
// alone are the executable's (no host passes either), answered on standard
// error so that nothing reaches a caller's line.
#include <iostream>
#include <string>
#include <vector>

#include "apps/bworvand/own_options.h"
#include "apps/bworvand/wiring.h"
#include "door/door.h"
#include "platform/pc/console_attach.h"
#include "platform/pc/journal.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  switch (bworvand::OwnRequestOf(arguments)) {
    case bworvand::OwnRequest::kHelp:
      std::cerr << bworvand::Usage();
      return 0;
    case bworvand::OwnRequest::kVersion:
      std::cerr << "bworvand (Orvandiq) " ORVANDIQ_VERSION "\n";
      return 0;
    case bworvand::OwnRequest::kNone:
      break;
  }
  platform::InstallProcessSignalHandlers();
  platform::SetJournalName("bworvand");
  auto machine = platform::Machine::Real();
  machine->journalVisit = true;
  auto wiring = bworvand::WireDoorDefaults(*machine);
  if (wiring->CallerOnStandardIo()) machine->portLines.fill("standard input/output");
  auto console = platform::AttachTerminalIfInteractive(*machine);
  const int code = platform::RunProgram(*machine, DoorProgram, std::move(arguments));
  console.reset();  // the terminal goes back before the machine does
  wiring.reset();
  return code;
}
