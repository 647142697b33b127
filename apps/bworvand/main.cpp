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
#include <string_view>
#include <vector>

#include "door/door.h"
#include "platform/pc/console_attach.h"
#include "platform/pc/journal.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"
#include "apps/bworvand/wiring.h"

namespace {

constexpr std::string_view kUsage = R"(Usage: bworvand [/L] [/Dseconds] [/P path]
The Orvandiq trivia door, as a BBS host starts it: in the door's folder,
which holds the questions (BWORVAND.DAT) and where the host writes the drop
file (BWDOORS.DAT) first.

  /L or LOCAL   without a drop file, play at this terminal instead of
                stopping with exit code 1
  /Dseconds     seconds per answer, 10 unless given
  /P path       the top-ten bulletins are path.BBS and path.CLR (else
                BWORVAND.TOP and BWORVAND.CLR in the door's folder)

The switches work anywhere inside an argument, in any letter case, so write
a /P path with "\" (a Unix path with "/" may hold /D or /L).  A path with a
drive (C:\) or a leading "\" or "/" starts at the host's root; any other
path starts at the door's folder.

A caller's line is this program's standard input and output when they are
pipes or a socket (the COM port the drop file names takes it).  With a
terminal there, the terminal is the sysop's screen and the COM ports are
empty.  The sysop's journal goes to standard error, one timestamped line
for each visit's start, each winner and how each run ended.

Exit codes: 0 normal end or the caller's carrier lost; 1 no questions, no
drop file without /L, the sysop's Shift-F1, or a COM port without an
address; a DOS I/O error number when the question file fails.

Examples:
  bworvand /D15 /P 'C:\SRV\BBS\DISPLAY\ORVAN'
      15 seconds per answer; the top ten in /srv/bbs/display/ORVAN.BBS
  bworvand /L /P '..\BULLETIN\ORVAN'
      local play when no drop file is found; the top ten in
      ../bulletin/ORVAN.BBS beside the door's folder
)";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--version" || std::string_view(argv[1]) == "--help")) {
    if (std::string_view(argv[1]) == "--version") {
      std::cerr << "bworvand (Orvandiq) " ORVANDIQ_VERSION "\n";
    } else {
      std::cerr << kUsage;
    }
    return 0;
  }
  platform::InstallProcessSignalHandlers();
  platform::SetJournalName("bworvand");
  auto machine = platform::Machine::Real();
  machine->journalVisit = true;
  auto wiring = platform::WireDoorDefaults(*machine);
  if (wiring->CallerOnStandardIo()) machine->portLines.fill("standard input/output");
  auto console = platform::AttachTerminalIfInteractive(*machine);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const int code = platform::RunProgram(*machine, DoorProgram, std::move(arguments));
  console.reset();  // the terminal goes back before the machine does
  wiring.reset();
  return code;
}
