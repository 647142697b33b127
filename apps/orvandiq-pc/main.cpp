// orvandiq-pc: the door on a PC wired by options -- what each COM port is
// plugged into, the UARTs, the modems, the console -- with the door's own
// command line after "--".
//
// Once the options are read, every word the front end says goes to the
// sysop's journal (--log, or standard error), and also to standard error
// when that is the sysop's terminal: most hosts throw a door's standard
// error away, and a node that ends with a word nowhere does "nothing".
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "apps/orvandiq-pc/front_end.h"
#include "apps/orvandiq-pc/front_end_options.h"
#include "apps/orvandiq-pc/host_hand_over.h"
#include "apps/orvandiq-pc/new_season.h"
#include "bridge/caller_name.h"
#include "door/door.h"
#include "net/charset/cp437.h"
#include "platform/pc/journal.h"
#include "platform/pc/program.h"
#include "platform/pc/visit_journal.h"

namespace {

constexpr const char* kProgram = "orvandiq-pc";
constexpr int kUsageError = 2;
constexpr int kHandOverError = 1;  // as the door's own "no drop file"
constexpr const char* kDoorFolder = ".";

// The program the front end runs on the PC it wires.
platform::ProgramEntry DoorEntry() { return DoorProgram; }

void Say(const std::string& text) {
  platform::JournalLine(text);
  if (!platform::JournalOnStandardError() && platform::StandardErrorIsSysopsTerminal()) {
    std::cerr << kProgram << ": " << text << "\n";
  }
}

// How the journal names this node and its caller, from the host's drop file.
struct Names {
  std::string node;    // empty: the door's folder
  std::string caller;  // empty: none read yet
};

Names NamesOf(const front_end::HandOver& handOver) {
  Names names;
  if (!handOver.facts) return names;
  if (handOver.facts->node > 0) names.node = "node " + std::to_string(handOver.facts->node);
  names.caller = net::Cp437GlyphsAsUtf8(bridge::DoorCallerName(handOver.facts->name));
  return names;
}

// A run that ends before the door starts ends the journal as the door's do.
int Refuse(int code, const std::string& reason, const Names& names) {
  Say(platform::RefusedRunLine(code, reason, names.node, names.caller));
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetJournalName(kProgram);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  front_end::FrontEndOptions options;
  std::string error;
  if (!front_end::ParseFrontEndOptions(arguments, options, error)) {
    std::cerr << kProgram << ": " << error << "\n"
              << "Try '" << kProgram << " --help'.\n";
    return kUsageError;
  }
  if (options.help) {
    std::cout << front_end::FrontEndUsage(kProgram);
    return 0;
  }
  if (options.version) {
    std::cout << kProgram << " (Orvandiq) " ORVANDIQ_VERSION "\n";
    return 0;
  }
  if (!options.logFile.empty() && !platform::OpenJournalFile(options.logFile, error)) {
    std::cerr << kProgram << ": --log: " << error << "\n";
    return kUsageError;
  }
  if (options.newSeason) return front_end::StartNewSeason(options, Say);
  front_end::HandOver handOver;
  if (!front_end::BridgeHostDropFile(options, kDoorFolder, handOver, error)) {
    return Refuse(kHandOverError, error, NamesOf(handOver));
  }
  const Names names = NamesOf(handOver);
  for (const std::string& notice : handOver.notices) Say(notice);
  auto frontEnd = front_end::FrontEnd::Open(options, error);
  if (!frontEnd) return Refuse(kUsageError, error, names);
  // A host that runs the door on a pty: the caller's screen is no journal.
  if (front_end::StdioPort(options) >= 0) {
    platform::KeepJournalOffTerminal(STDOUT_FILENO);
    platform::KeepJournalOffTerminal(STDIN_FILENO);
  }
  // Before the signal handlers: Ctrl-C while nobody has called just ends it.
  if (!frontEnd->WaitForCallers(Say)) return Refuse(1, "waiting for a caller failed", names);
  platform::InstallProcessSignalHandlers();
  return frontEnd->Run(DoorEntry(), names.node, names.caller, Say);
}
