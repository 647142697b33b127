#include "platform/pc/program.h"

#include <signal.h>

#include <exception>
#include <utility>

#include "platform/pc/machine.h"

namespace platform {

void SetCurrentMachine(Machine* machine);

namespace {

ExitProcedure g_exitProc = nullptr;
int g_exitCode = 0;
std::vector<std::string> g_arguments;
constexpr int kRuntimeErrorCode = 255;

void OnHangupSignal(int) { Machine::RequestHalt(0); }
void OnTerminateSignal(int) { Machine::RequestHalt(1); }

}  // namespace

void Halt(int code) { throw ProgramHalt{code}; }

ExitProcedure GetExitProc() { return g_exitProc; }
void SetExitProc(ExitProcedure procedure) { g_exitProc = procedure; }
int ExitCode() { return g_exitCode; }

int ParamCount() { return static_cast<int>(g_arguments.size()); }

std::string_view ParamStr(int index) {
  if (index < 1 || index > ParamCount()) return {};
  return g_arguments[static_cast<std::size_t>(index - 1)];
}

int RunProgram(Machine& machine, ProgramEntry entry, std::vector<std::string> arguments,
               ExitProcedure runtimeExit) {
  ScopedMachine current(machine);
  g_arguments = std::move(arguments);
  g_exitProc = runtimeExit;
  g_exitCode = 0;
  machine.halting = false;
  Machine::ClearHaltRequest();
  try {
    entry();
  } catch (const ProgramHalt& halt) {
    g_exitCode = halt.code;
  } catch (const std::exception&) {
    g_exitCode = kRuntimeErrorCode;
  }
  machine.halting = true;
  while (ExitProcedure procedure = g_exitProc) {
    g_exitProc = nullptr;
    try {
      procedure();
    } catch (const ProgramHalt& halt) {
      g_exitCode = halt.code;
    } catch (const std::exception&) {
      g_exitCode = kRuntimeErrorCode;
    }
  }
  machine.Finish();
  return g_exitCode & 0xFF;
}

void InstallProcessSignalHandlers() {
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

ScopedMachine::ScopedMachine(Machine& machine) : previous_(HasCurrentMachine() ? &CurrentMachine() : nullptr) {
  SetCurrentMachine(&machine);
}

ScopedMachine::~ScopedMachine() { SetCurrentMachine(previous_); }

}  // namespace platform
