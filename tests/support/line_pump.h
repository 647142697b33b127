// Test helpers for lines on real descriptors: a loop that serves event
// sources the way a machine's wait does, on the real clock, and small peers.
#pragma once

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/hw/event_source.h"
#include "platform/hw/line.h"
#include "tests/support/patience.h"

namespace testing_support {

inline platform::MicroTime NowMicros() {
  return static_cast<platform::MicroTime>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Serves `sources` until `done` holds; false when `timeoutMs` passed first.
inline bool PumpUntil(std::vector<platform::EventSource*> sources, const std::function<bool()>& done,
                      int timeoutMs = kPatienceMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  platform::PollSet set;
  for (;;) {
    for (auto* s : sources) s->OnTime(NowMicros());
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    for (auto* s : sources) s->Flush();
    set.Clear();
    for (auto* s : sources) s->AddWatches(set);
    int waitMs = 20;
    for (auto* s : sources) {
      if (s->NextDeadline() <= NowMicros()) waitMs = 0;
    }
    const int ready = poll(set.Fds().data(), set.Fds().size(), waitMs);
    if (ready > 0) {
      for (std::size_t i = 0; i < set.Fds().size(); ++i) {
        if (set.Fds()[i].revents) set.Owner(i)->OnReady(set.Fds()[i].fd, set.Fds()[i].revents);
      }
    }
  }
}

inline bool PumpUntil(platform::EventSource& source, const std::function<bool()>& done, int timeoutMs = kPatienceMs) {
  return PumpUntil(std::vector<platform::EventSource*>{&source}, done, timeoutMs);
}

// Counts the line's notifications.
struct CountingListener : platform::LineListener {
  int changes = 0;
  void LineChanged() override { ++changes; }
};

// Takes everything a line has received.
inline std::string TakeAll(platform::Line& line) {
  std::string s;
  while (line.Available() > 0) s.push_back(static_cast<char>(line.Take()));
  return s;
}

inline void SendAll(platform::Line& line, const std::string& text) {
  for (char c : text) line.Send(static_cast<std::uint8_t>(c));
}

// Writes to a closed pipe fail with EPIPE instead of killing the test, as in
// the executables.
struct IgnoreSigpipe {
  IgnoreSigpipe() { signal(SIGPIPE, SIG_IGN); }
};

}  // namespace testing_support
