// Running a program on the machine, and ending it.
//
// A stop with an exit code from anywhere (Halt) unwinds to RunProgram, which
// then runs the exit chain: the procedure in ExitProc is taken out and called,
// and again for whatever it put back, until none is left -- the way a DOS
// runtime chains exit procedures.  A halt inside an exit procedure changes the
// exit code and the chain goes on.  RunProgram returns the exit code, so a
// test can run a whole visit in-process; the executables hand it to exit().
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Machine;

using ExitProcedure = void (*)();
using ProgramEntry = void (*)();

// Thrown by Halt; only RunProgram catches it.
struct ProgramHalt {
  int code;
};

[[noreturn]] void Halt(int code);

ExitProcedure GetExitProc();
void SetExitProc(ExitProcedure procedure);
int ExitCode();

// The program's command line: ParamStr(1) .. ParamStr(ParamCount()).
int ParamCount();
std::string_view ParamStr(int index);

// Runs `entry` on `machine` with the given arguments and returns the exit code.
// A fatal run-time error (an exception escaping the program) ends it with 255.
// `runtimeExit` is the exit handling in force before the program chains its
// own, as the runtime's termination would be.
int RunProgram(Machine& machine, ProgramEntry entry, std::vector<std::string> arguments,
               ExitProcedure runtimeExit = nullptr);

// For the executables: SIGHUP ends the run with code 0 (the caller's line is
// gone), SIGTERM and SIGINT with code 1; each passes through the exit chain at
// the next instruction boundary.  SIGPIPE and SIGXFSZ are ignored, so a write
// to a closed line or past a file-size limit fails instead of killing the door.
void InstallProcessSignalHandlers();

// Makes a machine current without running a program, for tests that call the
// door's procedures one by one.
class ScopedMachine {
 public:
  explicit ScopedMachine(Machine& machine);
  ~ScopedMachine();
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;

 private:
  Machine* previous_;
};

}  // namespace platform
