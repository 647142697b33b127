// Anything outside the door that the machine must look after while the door
// runs: a line behind a modem, the sysop's terminal, a device with a timer.
//
// The machine is single-threaded.  It calls sources only from its own waits
// and, now and then, from an instruction boundary; a source never calls into
// the door itself.  What a source wants the door to see it hands to a device
// (a byte into a UART, a key into the keyboard buffer), and the machine
// delivers the resulting interrupt at the next boundary.
#pragma once

#include <poll.h>

#include <vector>

#include "platform/hw/clock.h"

namespace platform {

class EventSource;

// The file descriptors one wait will poll, with the source that asked for each.
class PollSet {
 public:
  void Watch(int fd, short events, EventSource* owner);
  void Clear();
  std::vector<pollfd>& Fds() { return fds_; }
  EventSource* Owner(std::size_t i) const { return owners_[i]; }
  bool Empty() const { return fds_.empty(); }

 private:
  std::vector<pollfd> fds_;
  std::vector<EventSource*> owners_;
};

class EventSource {
 public:
  virtual ~EventSource() = default;
  // Add the descriptors this source waits on (none by default).
  virtual void AddWatches(PollSet&) {}
  // One of this source's descriptors is ready.
  virtual void OnReady(int /*fd*/, short /*revents*/) {}
  // Earliest machine time at which this source has work to do.
  virtual MicroTime NextDeadline() { return kNever; }
  // Time has moved on: do what has fallen due.
  virtual void OnTime(MicroTime /*now*/) {}
  // Hand buffered output to the system; called before the machine blocks.
  virtual void Flush() {}
  // The program has ended: hand over everything still buffered.  A line may
  // wait a short, bounded time for the system to take it.
  virtual void Finish() { Flush(); }
};

// What a device, a line or a console needs of the machine it is fitted to:
// the clock, a place among the event sources, and a way to say that
// something the program could notice has happened (a key, a byte, a change
// of a status line), which ends the program's idle wait.
class EventLoop {
 public:
  virtual Clock& clock() = 0;
  virtual void AddSource(EventSource* source) = 0;
  virtual void RemoveSource(EventSource* source) = 0;
  virtual void NoteEvent() = 0;

 protected:
  ~EventLoop() = default;
};

}  // namespace platform
