// Keys that the sysop presses at given moments of machine time.
#pragma once

#include <cstdint>
#include <map>

#include "platform/hw/event_source.h"
#include "platform/pc/machine.h"

namespace testing_support {

// Keys wait in a multimap ordered by time, so several may share one moment and come out in the
// order they were added. The object registers itself with the machine and removes itself again, so
// the machine must outlive it.
class ScheduledKeys : public platform::EventSource {
 public:
  explicit ScheduledKeys(platform::Machine& machine) : machine_(machine) { machine_.AddSource(this); }
  ~ScheduledKeys() override { machine_.RemoveSource(this); }

  // An ordinary key, or with `extended` the 0 and code of an extended key.
  void At(platform::MicroTime when, std::uint8_t key, bool extended = false) {
    keys_.emplace(when, Key{key, extended});
  }

  platform::MicroTime NextDeadline() override { return keys_.empty() ? platform::kNever : keys_.begin()->first; }
  void OnTime(platform::MicroTime now) override {
    // Delivers each key already due, not just the first, so a clock that jumps past several
    // moments loses none.
    while (!keys_.empty() && keys_.begin()->first <= now) {
      const Key k = keys_.begin()->second;
      keys_.erase(keys_.begin());
      if (k.extended) {
        machine_.console().PushExtendedKey(k.code);
      } else {
        machine_.console().PushKey(k.code);
      }
    }
  }

 private:
  struct Key {
    std::uint8_t code;
    bool extended;
  };
  platform::Machine& machine_;
  std::multimap<platform::MicroTime, Key> keys_;
};

// Machine time for a time of day: AtClock(1, 2, 3, 4) is 3723 seconds plus 4000 microseconds.
inline platform::MicroTime AtClock(int hour, int minute, int second, int millis = 0) {
  return (static_cast<platform::MicroTime>(hour) * 3600 + minute * 60 + second) * platform::kMicrosPerSecond +
         static_cast<platform::MicroTime>(millis) * 1000;
}

}  // namespace testing_support
