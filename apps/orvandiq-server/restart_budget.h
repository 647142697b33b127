// How often a helper process may be started again before its supervisor
// gives up: a helper that dies now and then is started again each time, one
// that dies as soon as it starts is a fault no restart mends, and the
// supervisor ends (non-zero) so that its own supervisor can act.
#pragma once

#include <chrono>
#include <deque>

namespace server {

class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kRestarts = 5;
  static constexpr auto kWindow = std::chrono::seconds(60);

  // True when one more restart is allowed now, and counts it.
  bool Take(Clock::time_point now = Clock::now()) {
    while (!restarts_.empty() && now - restarts_.front() >= kWindow) restarts_.pop_front();
    if (restarts_.size() >= kRestarts) return false;
    restarts_.push_back(now);
    return true;
  }

 private:
  std::deque<Clock::time_point> restarts_;
};

}  // namespace server
