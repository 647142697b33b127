/*
 * Runs a program's entry function on a machine and turns the way it ends into an exit code. Halt
 * throws, RunProgram catches, and the exit procedures then run in turn; a halt or exception in one
 * of them replaces the code and reason. Arguments, exit procedure, code and reason live in
 * file-level variables, so one run at a time can use them. A reason has to be noted before its
 * halt, since TakeHalt consumes it.
 */
#include "platform/pc/program.h"

#include <signal.h>

#include <exception>
#include <utility>

#include "platform/pc/error_text.h"
#include "platform/pc/journal.h"
#include "platform/pc/machine.h"
#include "platform/pc/visit_journal.h"

namespace platform {

void SetCurrentMachine(Machine* machine);

namespace {

ExitProcedure g_exitProc = nullptr;
int g_exitCode = 0;
std::vector<std::string> g_arguments;
std::string g_noted;        // told by the program for the halt to come
std::string g_exitReason;   // went with the last halt
std::string g_exitAccount;  // the reason with what the journal adds to it, and the score
constexpr int kRuntimeErrorCode = 255;

void OnHangupSignal(int signal) { Machine::RequestHalt(0, signal); }
void OnTerminateSignal(int signal) { Machine::RequestHalt(1, signal); }

void TakeHalt(int code) {
  g_exitCode = code;
  // The exchange empties the note, so a reason serves one halt; a later halt without a new note
  // leaves the reason empty.
  g_exitReason = std::exchange(g_noted, std::string());
}

void TakeRuntimeError(const std::exception& error) {
  g_exitCode = kRuntimeErrorCode;
  // A note left for a halt that never came must not attach itself to a later one.
  g_noted.clear();
  g_exitReason = std::string("run-time error: ") + error.what();
}

// "exit 0 (carrier lost): node 2, ADA LOVELACE, 3 answers, 1 right, after 2m10s"
void JournalEnd(int code, MicroTime now) {
  const std::string reason = g_exitReason + MissingCallerText();
  std::string line = "exit " + std::to_string(code);
  if (!reason.empty()) line += " (" + reason + ")";
  JournalLine(line + ": " + VisitEndFacts(now));
}

}  // namespace

void Halt(int code) { throw ProgramHalt{code}; }

void NoteExitReason(std::string_view reason) { g_noted = std::string(reason); }

void NoteFileExitReason(std::string_view reason, std::string_view dosPath, std::uint16_t error) {
  std::string text(reason);
  text += ": ";
  text += dosPath;
  if (HasCurrentMachine()) text += " (" + CurrentMachine().files().HostPathOf(dosPath) + ")";
  if (error != 0) text += ": " + ErrorText(error);
  NoteExitReason(text);
}

const std::string& ExitReason() { return g_exitAccount; }

ExitProcedure GetExitProc() { return g_exitProc; }
void SetExitProc(ExitProcedure procedure) { g_exitProc = procedure; }
int ExitCode() { return g_exitCode; }

int ParamCount() { return static_cast<int>(g_arguments.size()); }

std::string_view ParamStr(int index) {
  // Indexes count from 1, so 0 and anything past ParamCount() give an empty view. Other views
  // point into g_arguments and last until the next run replaces it.
  if (index < 1 || index > ParamCount()) return {};
  return g_arguments[static_cast<std::size_t>(index - 1)];
}

int RunProgram(Machine& machine, ProgramEntry entry, std::vector<std::string> arguments, ExitProcedure runtimeExit) {
  ScopedMachine current(machine);
  g_arguments = std::move(arguments);
  g_exitProc = runtimeExit;
  g_exitCode = 0;
  g_noted.clear();
  g_exitReason.clear();
  g_exitAccount.clear();
  BeginVisitJournal(machine, machine.clock().Now());
  machine.halting = false;
  Machine::ClearHaltRequest();
  try {
    entry();
  } catch (const ProgramHalt& halt) {
    TakeHalt(halt.code);
  } catch (const std::exception& error) {
    TakeRuntimeError(error);
  }
  machine.halting = true;
  while (ExitProcedure procedure = g_exitProc) {
    // Cleared before the call, so the loop goes on just when the procedure installs another;
    // otherwise it would call the same one forever.
    g_exitProc = nullptr;
    try {
      procedure();
    } catch (const ProgramHalt& halt) {
      TakeHalt(halt.code);
    } catch (const std::exception& error) {
      TakeRuntimeError(error);
    }
  }
  machine.Finish();
  // The terminal is the sysop's own again: what waited for it goes out now.
  ReleaseJournal();
  // The low eight bits are returned, so 256 becomes 0 and -1 becomes 255, while ExitCode() keeps
  // the full value.
  const int code = g_exitCode & 0xFF;
  g_exitAccount = g_exitReason + MissingCallerText();
  // JournalEnd starts again from g_exitReason, because VisitEndFacts adds the score itself and it
  // would otherwise appear twice.
  if (!g_exitAccount.empty()) g_exitAccount += VisitScoreText();
  if (machine.journalVisit) JournalEnd(code, machine.clock().Now());
  return code;
}

void InstallProcessSignalHandlers() {
  // The zeroed flags leave out SA_RESTART, so a blocking call can return with EINTR.
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnHangupSignal;
  sigaction(SIGHUP, &action, nullptr);
  action.sa_handler = OnTerminateSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
  sigaction(SIGXFSZ, &action, nullptr);
}

// The machine that was current is remembered and restored, so scopes can nest if they end in
// reverse order.
ScopedMachine::ScopedMachine(Machine& machine) : previous_(HasCurrentMachine() ? &CurrentMachine() : nullptr) {
  SetCurrentMachine(&machine);
  BeginVisitJournal(machine, machine.clock().Now());
}

ScopedMachine::~ScopedMachine() { SetCurrentMachine(previous_); }

}  // namespace platform
