/*
 * Connects the machine's console model to a terminal or, for a headless run, optionally to the
 * journal. The interactive entry point tries the terminal first and falls back to headless.
 */
#include "platform/pc/console_attach.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "net/charset/cp437.h"
#include "platform/console/terminal_console.h"
#include "platform/pc/journal.h"
#include "platform/pc/machine.h"

namespace platform {

namespace {

void JournalScreenLine(std::string_view cp437) { JournalLine(net::Cp437GlyphsAsUtf8(cp437)); }

}  // namespace

bool StandardStreamsAreTerminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

std::unique_ptr<EventSource> AttachConsole(Machine& machine, ConsoleKind kind, std::string& problem) {
  if (kind == ConsoleKind::kHeadless) {
    if (machine.journalScreens) machine.console().SetLineSink(JournalScreenLine);
    return nullptr;
  }
  // TERM may be unset, and a null pointer must not be made into a string.
  const char* term = std::getenv("TERM");
  std::unique_ptr<EventSource> console =
      TerminalConsole::Open(machine, machine.console(), STDIN_FILENO, STDOUT_FILENO, term ? term : "", problem);
  // Held only once the terminal has opened, so the reason for a failed attempt can still be
  // journalled at once.
  if (console) HoldJournalWhileTerminalShown(STDOUT_FILENO);
  return console;
}

std::unique_ptr<EventSource> AttachTerminalIfInteractive(Machine& machine) {
  std::string problem;
  if (StandardStreamsAreTerminal()) {
    if (std::unique_ptr<EventSource> console = AttachConsole(machine, ConsoleKind::kTerminal, problem)) return console;
    JournalLine("The local screen is not shown: " + problem + ".");
  }
  return AttachConsole(machine, ConsoleKind::kHeadless, problem);
}

}  // namespace platform
