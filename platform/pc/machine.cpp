#include "platform/pc/machine.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <stdexcept>

#include "platform/hw/pic8259_registers.h"
#include "platform/pc/program.h"

namespace platform {

namespace {

Machine* g_current = nullptr;
volatile sig_atomic_t g_requestedHalt = -1;
volatile sig_atomic_t g_requestedBySignal = 0;

constexpr MicroTime kBoundaryServiceInterval = 10'000;  // look at the lines every 10 ms of busy work
constexpr std::uint16_t kMasterCommand = pic::kMasterBase + pic::kCommand;
constexpr std::uint16_t kSlaveCommand = pic::kSlaveBase + pic::kCommand;

std::string_view SignalReason(int signal) {
  switch (signal) {
    case SIGHUP:
      return "SIGHUP: the line or terminal hung up";
    case SIGTERM:
      return "SIGTERM: asked to stop";
    case SIGINT:
      return "SIGINT: interrupted";
    default:
      return {};
  }
}

// The event sources as they stood when a round of calls to them began: a
// source may come or go while they are called.  A machine has a handful,
// copied onto the stack, since the rounds come at every wait; only a machine
// with many more takes its copy on the heap.
class SourcesSnapshot {
 public:
  explicit SourcesSnapshot(const std::vector<EventSource*>& sources) : count_(sources.size()) {
    if (count_ <= few_.size()) {
      std::copy(sources.begin(), sources.end(), few_.begin());
    } else {
      many_ = sources;
    }
  }
  EventSource* const* begin() const { return many_.empty() ? few_.data() : many_.data(); }
  EventSource* const* end() const { return begin() + count_; }

 private:
  std::array<EventSource*, 16> few_{};
  std::vector<EventSource*> many_;
  std::size_t count_;
};

}  // namespace

Machine& CurrentMachine() {
  if (!g_current) throw std::logic_error("no machine is running");
  return *g_current;
}

bool HasCurrentMachine() { return g_current != nullptr; }

void SetCurrentMachine(Machine* machine) { g_current = machine; }

Machine::Machine(std::unique_ptr<Clock> clock, std::string currentDirectory)
    : clock_(std::move(clock)), files_(std::move(currentDirectory)) {
  startTime_ = clock_->Now();
  // The BIOS answers a hardware interrupt nobody claimed with an end of interrupt.
  for (int line = 0; line < pic::kLinesPerChip; ++line) {
    cpu_.vectors[static_cast<std::size_t>(pic::kMasterVectorBase + line)] = DefaultMasterHandler;
    cpu_.vectors[static_cast<std::size_t>(pic::kSlaveVectorBase + line)] = DefaultSlaveHandler;
  }
}

Machine::~Machine() {
  if (g_current == this) g_current = nullptr;
}

std::unique_ptr<Machine> Machine::Real() {
  char buffer[4096];
  const char* cwd = getcwd(buffer, sizeof buffer);
  return std::make_unique<Machine>(std::make_unique<RealClock>(), cwd ? cwd : ".");
}

std::unique_ptr<Machine> Machine::ForTest(std::string directory, CivilDate date, int hour, int minute, int second) {
  return std::make_unique<Machine>(std::make_unique<TestClock>(date, hour, minute, second), std::move(directory));
}

void Machine::DefaultMasterHandler() { CurrentMachine().bus().Out(kMasterCommand, pic::kNonSpecificEoi); }

void Machine::DefaultSlaveHandler() {
  Bus& bus = CurrentMachine().bus();
  bus.Out(kSlaveCommand, pic::kNonSpecificEoi);
  bus.Out(kMasterCommand, pic::kNonSpecificEoi);
}

void Machine::EnableInterrupts() {
  cpu_.interruptFlag = true;
  Boundary();
}

void Machine::RequestHalt(int code, int signal) {
  g_requestedBySignal = signal;
  g_requestedHalt = code;
}

void Machine::ClearHaltRequest() {
  g_requestedHalt = -1;
  g_requestedBySignal = 0;
}

void Machine::Finish() {
  console_.FlushLine();
  for (EventSource* s : SourcesSnapshot(sources_)) s->Finish();
  files_.CloseAll();
}

void Machine::CheckHaltRequest() {
  if (g_requestedHalt < 0 || halting || cpu_.inHandler) return;
  const int code = g_requestedHalt;
  const int signal = g_requestedBySignal;
  g_requestedHalt = -1;
  g_requestedBySignal = 0;
  if (const std::string_view reason = SignalReason(signal); !reason.empty()) NoteExitReason(reason);
  Halt(code);
}

void Machine::DeliverInterrupts() {
  Cpu& cpu = cpu_;
  while (cpu.interruptFlag && !cpu.inHandler && cpu.pic && cpu.pic->InterruptPending()) {
    const std::uint8_t vector = cpu.pic->Acknowledge();
    const InterruptHandler handler = cpu.vectors[vector];
    if (!handler) continue;
    // The CPU clears the flag on entry; the interrupt return sets it again.
    cpu.inHandler = true;
    cpu.interruptFlag = false;
    handler();
    cpu.interruptFlag = true;
    cpu.inHandler = false;
    NoteEvent();
  }
}

void Machine::Boundary() {
  Cpu& cpu = cpu_;
  if (!cpu.interruptFlag || cpu.inHandler) return;
  if (g_requestedHalt >= 0) CheckHaltRequest();
  if ((++cpu.boundaryCount & 63) == 0 && !clock_->IsSimulated()) {
    const MicroTime now = clock_->Now();
    if (now - lastService_ >= kBoundaryServiceInterval) {
      lastService_ = now;
      ServiceSources(now, 0);
    }
  }
  DeliverInterrupts();
}

void Machine::AddSource(EventSource* source) {
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void Machine::RemoveSource(EventSource* source) { std::erase(sources_, source); }

void Machine::ServiceSources(MicroTime now, int timeoutMs) {
  const SourcesSnapshot sources(sources_);
  pollSet_.Clear();
  for (EventSource* s : sources) s->AddWatches(pollSet_);
  if (!pollSet_.Empty() || timeoutMs != 0) {
    std::vector<pollfd>& fds = pollSet_.Fds();
    const int ready = poll(fds.data(), fds.size(), timeoutMs);
    if (ready > 0) {
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents != 0) pollSet_.Owner(i)->OnReady(fds[i].fd, fds[i].revents);
      }
    }
    now = clock_->Now();
  }
  for (EventSource* s : sources) s->OnTime(now);
}

bool Machine::TakeEvent() {
  if (console_.KeyArrivals() != keyArrivalsSeen_) {
    keyArrivalsSeen_ = console_.KeyArrivals();
    eventSeen_ = true;
  }
  const bool seen = eventSeen_;
  eventSeen_ = false;
  return seen;
}

void Machine::WaitUntil(MicroTime deadline, bool wakeOnEvent) {
  ServiceSources(clock_->Now(), 0);
  for (;;) {
    CheckHaltRequest();
    DeliverInterrupts();
    // An event noted since the last waking wait may not have been looked at
    // yet, so it ends this one at once; the waking wait takes the note away.
    if (wakeOnEvent && TakeEvent()) return;
    MicroTime now = clock_->Now();
    if (now >= deadline) return;

    if (clock_->IsSimulated() && idleHook_) {
      idleHook_();
      DeliverInterrupts();
      if (wakeOnEvent && TakeEvent()) return;
    }
    MicroTime next = deadline;
    for (EventSource* s : sources_) next = std::min(next, s->NextDeadline());
    next = std::max(next, now + 1);
    for (EventSource* s : SourcesSnapshot(sources_)) s->Flush();

    if (clock_->IsSimulated()) {
      if (next == kNever || next - startTime_ > simulatedHorizon) {
        throw std::runtime_error("the simulated machine would wait for ever: nothing is scripted");
      }
      clock_->AdvanceTo(next);
      ServiceSources(next, 0);
    } else {
      int timeoutMs = -1;
      if (next != kNever) {
        const MicroTime wait = next - now;
        // The whole wait in one poll, however long: a waiting node wakes
        // for an event or its deadline, never on a tick of its own.
        timeoutMs = static_cast<int>(std::min<MicroTime>((wait + 999) / 1000, std::numeric_limits<int>::max()));
      }
      ServiceSources(now, timeoutMs);
    }
  }
}

void Machine::Idle(int ticks) {
  const MicroTime now = clock_->Now();
  const MicroTime ahead = static_cast<MicroTime>(ticks < 1 ? 1 : ticks);
  WaitUntil((now / kMicrosPerSecond + ahead) * kMicrosPerSecond, true);
}

}  // namespace platform
