// Choosing what shows the PC's console: the sysop's terminal, or nothing.
//
// A headless console keeps the screen in memory only and gets no keys; the
// door runs the same either way.  On a machine that journals its screens
// (Machine::journalScreens) what it shows goes to the sysop's journal, a
// line for each line of text (see ConsoleModel::SetLineSink), as UTF-8.
// While a terminal console shows the screen on the terminal the journal
// would write to, the journal holds its lines until the run is over.
//
// The executables call one of these before RunProgram and keep the result
// until RunProgram has returned (destroying it gives the terminal back; it
// must go before the machine does).
#pragma once

#include <memory>
#include <string>

#include "platform/hw/event_source.h"

namespace platform {

class Machine;

enum class ConsoleKind { kHeadless, kTerminal };

// True when standard input and standard output are both a terminal.
bool StandardStreamsAreTerminal();

// Plugs the console of `kind` into `machine`, on standard input and output
// for a terminal.  Gives nothing for a headless console, and nothing with
// the reason in `problem` when a terminal was asked for and cannot be used.
std::unique_ptr<EventSource> AttachConsole(Machine& machine, ConsoleKind kind, std::string& problem);

// The terminal console when standard input and output are a terminal that
// can show it, else headless.  A terminal that cannot be used is reported in
// the journal and the console stays headless.
std::unique_ptr<EventSource> AttachTerminalIfInteractive(Machine& machine);

}  // namespace platform
