// Running a program on the machine, and ending it.
//
// A stop with an exit code from anywhere (Halt) unwinds to RunProgram, which
// then runs the exit chain: the procedure in ExitProc is taken out and called,
// and again for whatever it put back, until none is left -- the way a DOS
// runtime chains exit procedures.  A halt inside an exit procedure changes the
// exit code and the chain goes on.  RunProgram returns the exit code, so a
// test can run a whole visit in-process; the executables hand it to exit().
//
// The door tells the platform why it is about to halt (NoteExitReason), so a
// machine that keeps the sysop's journal of its visit (journalVisit) can end
// each run with one line such as "exit 0 (carrier lost): node 2, ADA
// LOVELACE, 3 answers, 1 right, after 2m10s" (see visit_journal.h).
#pragma once

#include <cstdint>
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

// Why the program is about to halt, in the sysop's words; said right before
// Halt.  The reason noted last before a halt goes with that halt's code.
void NoteExitReason(std::string_view reason);
// The same for a failure on a file: the reason, the file's DOS name and the
// host path it stands for, and the error number with its meaning (none for
// error 0): "no question file: BWORVAND.DAT (/srv/door/bworvand.dat): DOS
// error 2 (file not found)".
void NoteFileExitReason(std::string_view reason, std::string_view dosPath, std::uint16_t error);
// The reason that went with the last halt of the run, with the score once
// the game had begun ("carrier lost, 3 answers, 1 right"); empty when no
// reason was told.
const std::string& ExitReason();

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
// the next instruction boundary, and the journal names the signal.  SIGPIPE and SIGXFSZ are ignored, so a write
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
