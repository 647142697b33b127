#include "platform/pc/console_attach.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console/terminal_console.h"
#include "platform/pc/machine.h"

namespace platform {

bool StandardStreamsAreTerminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

std::unique_ptr<EventSource> AttachConsole(Machine& machine, ConsoleKind kind, std::string& problem) {
  if (kind == ConsoleKind::kHeadless) return nullptr;
  const char* term = std::getenv("TERM");
  return TerminalConsole::Open(machine, machine.console(), STDIN_FILENO, STDOUT_FILENO, term ? term : "", problem);
}

std::unique_ptr<EventSource> AttachTerminalIfInteractive(Machine& machine) {
  if (!StandardStreamsAreTerminal()) return nullptr;
  std::string problem;
  std::unique_ptr<EventSource> console = AttachConsole(machine, ConsoleKind::kTerminal, problem);
  if (!console) std::fprintf(stderr, "The local screen is not shown: %s.\n", problem.c_str());
  return console;
}

}  // namespace platform
