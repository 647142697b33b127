// How the server stops: SIGTERM or SIGINT ends the taking of callers, and
// the games go on for the drain time, each caller told once how long it has.
// The games left once that is over end step by step, each step for the
// nodes the one before did not end: through the game's own end at its next
// prompt, then a hang-up (the door's carrier-loss path), then SIGTERM (its
// exit procedure), then SIGKILL.  A second stop signal cuts the drain short.
#pragma once

#include <chrono>
#include <optional>

#include "apps/orvandiq-server/node_table.h"

namespace server {

class ServerStop {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kEndStepTime = std::chrono::seconds(10);  // between the steps

  ServerStop(NodeTable& nodes, int drainSeconds) : nodes_(nodes), drainSeconds_(drainSeconds) {}

  bool Stopping() const { return stopping_; }
  // The stop begins (`why`: the signal's name), journaled; false when it had begun already.
  bool Begin(const char* why);
  // Stopping without a drain's beginning: the server ends by a fault, and the games play on.
  void StopTaking() { stopping_ = true; }
  // Once no callers are taken: the games' drain time begins.
  void StartDrain();
  // A second stop signal: the games end now.
  void Hurry();
  // A node whose process has just started catches up with the stop.
  void NodeRunning(const Node& node);

  std::optional<Clock::time_point> NextDeadline() const;
  void RunDeadlines(Clock::time_point now);

 private:
  enum class EndStep { kPlaying, kGameEnd, kHangUp, kTerminate, kKill };
  void NextEndStep();
  static void TakeEndStep(const Node& node, EndStep step);

  NodeTable& nodes_;
  int drainSeconds_;
  bool stopping_ = false;
  std::optional<Clock::time_point> drainEnd_;
  EndStep endStep_ = EndStep::kPlaying;
  std::optional<Clock::time_point> nextEndStepAt_;
};

}  // namespace server
