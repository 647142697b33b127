// orvandiq-pc: the door on a PC wired by options -- what each COM port is
// plugged into, the UARTs, the modems, the console -- with the door's own
// command line after "--".
#include <iostream>
#include <string>
#include <vector>

#include "door/door.h"
#include "apps/orvandiq-pc/front_end.h"
#include "apps/orvandiq-pc/front_end_options.h"
#include "apps/orvandiq-pc/host_hand_over.h"
#include "platform/pc/journal.h"
#include "platform/pc/program.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kHandOverError = 1;  // as the door's own "no drop file"
constexpr const char* kDoorFolder = ".";

// The program the front end runs on the PC it wires.
platform::ProgramEntry DoorEntry() { return DoorProgram; }

}  // namespace

int main(int argc, char** argv) {
  const std::string program = "orvandiq-pc";
  platform::SetJournalName(program);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  platform::FrontEndOptions options;
  std::string error;
  if (!platform::ParseFrontEndOptions(arguments, options, error)) {
    std::cerr << program << ": " << error << "\n" << "Try '" << program << " --help'.\n";
    return kUsageError;
  }
  if (options.help) {
    std::cout << platform::FrontEndUsage(program);
    return 0;
  }
  if (options.version) {
    std::cout << program << " (Orvandiq) " ORVANDIQ_VERSION "\n";
    return 0;
  }
  if (!options.logFile.empty() && !platform::OpenJournalFile(options.logFile, error)) {
    std::cerr << program << ": --log: " << error << "\n";
    return kUsageError;
  }
  std::string dropFile;
  if (!platform::BridgeHostDropFile(options, kDoorFolder, dropFile, error)) {
    std::cerr << program << ": " << error << "\n";
    return kHandOverError;
  }
  auto frontEnd = platform::FrontEnd::Open(options, error);
  if (!frontEnd) {
    std::cerr << program << ": " << error << "\n";
    return kUsageError;
  }
  // Before the signal handlers: Ctrl-C while nobody has called just ends it.
  if (!frontEnd->WaitForCallers(std::cerr)) {
    std::cerr << program << ": waiting for a caller failed\n";
    return 1;
  }
  platform::InstallProcessSignalHandlers();
  return frontEnd->Run(DoorEntry());
}
