// The PC the door runs on: clock, console, DOS files, I/O bus, interrupt
// controller, interrupt vectors and the CPU's interrupt flag, and the event
// sources behind the devices.
//
// One machine is current while a program runs on it (RunProgram).  The door's
// platform calls reach it through the free functions of the service headers
// (dos.h, crt.h, cpu.h, ...).  A real and a test machine differ only in what
// is plugged in.
//
// Interrupts are delivered only at instruction boundaries: after a port
// access, when the flag is set again, and inside waits and polls, and only
// while the flag is set.  The handler runs with the flag clear, so a cli/sti
// region is never split.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/console_model.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/random.h"
#include "platform/hw/bus.h"
#include "platform/hw/clock.h"
#include "platform/hw/event_source.h"

namespace platform {

using InterruptHandler = void (*)();

class Machine final : public EventLoop {
 public:
  Machine(std::unique_ptr<Clock> clock, std::string currentDirectory);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // A machine on the real clock in the process's current directory.
  static std::unique_ptr<Machine> Real();
  // A machine on a test clock in `directory`.
  static std::unique_ptr<Machine> ForTest(std::string directory, CivilDate date = {2026, 12, 22}, int hour = 12,
                                          int minute = 0, int second = 0);

  Clock& clock() override { return *clock_; }
  ConsoleModel& console() { return console_; }
  DosFiles& files() { return files_; }
  Bus& bus() { return bus_; }
  Random& random() { return random_; }

  // --- DOS version (function 30h), 5.0 unless a test asks for another ---
  std::uint8_t dosMajor = 5;
  std::uint8_t dosMinor = 0;

  // --- interrupts ---
  void SetInterruptController(InterruptController* pic) { cpu_.pic = pic; }
  InterruptHandler Vector(std::uint8_t number) const { return cpu_.vectors[number]; }
  void SetVector(std::uint8_t number, InterruptHandler handler) { cpu_.vectors[number] = handler; }
  bool InterruptFlag() const { return cpu_.interruptFlag; }
  void DisableInterrupts() { cpu_.interruptFlag = false; }
  void EnableInterrupts();
  bool InHandler() const { return cpu_.inHandler; }

  // --- the instruction boundary: signals, interrupts, a look at the lines ---
  void Boundary();

  // --- event sources and waiting ---
  void AddSource(EventSource* source) override;
  void RemoveSource(EventSource* source) override;
  // Something the door could notice has happened (a key, a byte, a line change).
  void NoteEvent() override { eventSeen_ = true; }
  // Waits until `deadline`; with `wakeOnEvent`, returns as soon as an event
  // is noted (or at once, for one noted since the last waking wait).
  void WaitUntil(MicroTime deadline, bool wakeOnEvent);
  // A poll loop of the door with nothing to do: block until an event or the
  // `ticks`-th next change of the seconds count, whichever comes first.  A
  // loop that knows when its wait runs out sleeps until then, so a waiting
  // program costs no wake-up per second.
  void Idle(int ticks = 1);
  // Called by every wait of a simulated machine before time moves on: the
  // place where a test plays the caller or the sysop.
  void SetIdleHook(std::function<void()> hook) { idleHook_ = std::move(hook); }
  // Longest stretch of simulated time a test machine may wait in total.
  MicroTime simulatedHorizon = 7 * kMicrosPerDay;

  // --- program end ---
  // A signal (SIGHUP, SIGTERM, SIGINT; 0 for none) asked the program to end
  // with `code`.  Safe to call from a signal handler.
  static void RequestHalt(int code, int signal = 0);
  static void ClearHaltRequest();
  // The program has ended: sources hand over their output, DOS closes the
  // program's files.
  void Finish();
  bool halting = false;  // the exit chain is running
  // --- the sysop's journal of the visit (see visit_journal.h) ---
  // RunProgram journals the visit's start and its end, with the exit code
  // and reason, as the executables want it for the sysop.
  bool journalVisit = false;
  // A headless console journals every line its screen shows, for a sysop
  // who asks for them (AttachConsole).
  bool journalScreens = false;
  // How the journal names the node ("node 2"); the door's folder when empty.
  std::string journalNode;
  // The caller the executable knew before the door read its drop file.
  std::string journalCaller;
  // What each COM port's line is, for the start line ("standard
  // input/output", "socket 3"); empty for a port with no line.
  std::array<std::string, 4> portLines;

 private:
  void DeliverInterrupts();
  bool TakeEvent();
  void ServiceSources(MicroTime now, int timeoutMs);
  void CheckHaltRequest();
  static void DefaultMasterHandler();
  static void DefaultSlaveHandler();

  std::unique_ptr<Clock> clock_;
  ConsoleModel console_;
  DosFiles files_;
  Bus bus_;
  Random random_;
  // The CPU's side of interrupts, one record: every port access looks at it
  // (Boundary), through one reference to it rather than member by member.
  struct Cpu {
    InterruptController* pic = nullptr;
    std::array<InterruptHandler, 256> vectors{};
    bool interruptFlag = true;
    bool inHandler = false;
    unsigned boundaryCount = 0;  // boundaries passed, for the look at the lines every so many
  };

  Cpu cpu_;
  bool eventSeen_ = false;
  std::uint64_t keyArrivalsSeen_ = 0;
  std::vector<EventSource*> sources_;
  PollSet pollSet_;
  std::function<void()> idleHook_;
  MicroTime lastService_ = 0;
  MicroTime startTime_ = 0;
};

// The machine the running program is on.  Only valid inside RunProgram.
Machine& CurrentMachine();
bool HasCurrentMachine();

}  // namespace platform
