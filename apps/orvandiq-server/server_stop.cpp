/*
 * Carries out the stop as a small state machine that runs on deadlines. The drain sets one
 * deadline; when it passes, or on a second signal, NextEndStep moves every node one step on and
 * sets the next. Nothing here waits: the owner asks for NextDeadline and calls RunDeadlines when
 * it is due.
 */
#include "apps/orvandiq-server/server_stop.h"

#include <signal.h>

#include <algorithm>
#include <string>

#include "apps/orvandiq-server/counted.h"
#include "apps/orvandiq-server/messages.h"
#include "platform/pc/journal.h"

namespace server {

bool ServerStop::Begin(const char* why) {
  // Also false after StopTaking, which sets the same flag.
  if (stopping_) return false;
  stopping_ = true;
  platform::JournalLine(std::string("stopping (") + why + "): no new callers; " +
                        Counted(nodes_.Count(), "game", "games") + " may go on for " +
                        Counted(drainSeconds_, "second", "seconds"));
  return true;
}

void ServerStop::StartDrain() {
  if (drainSeconds_ == 0) {
    NextEndStep();
    return;
  }
  // With no games no deadline is set.
  if (nodes_.Count() == 0) return;
  drainEnd_ = Clock::now() + std::chrono::seconds(drainSeconds_);
  // Each caller hears once, at a prompt, how long the game has.
  for (const auto& [number, node] : nodes_.All()) {
    if (node.started) SendMessage(node.control.Get(), message::kDrain, std::to_string(drainSeconds_));
  }
}

void ServerStop::Hurry() {
  platform::JournalLine("a second stop signal: the games end now");
  drainEnd_.reset();
  NextEndStep();
}

void ServerStop::NodeRunning(const Node& node) {
  if (drainEnd_) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(*drainEnd_ - Clock::now()).count();
    SendMessage(node.control.Get(), message::kDrain, std::to_string(std::max<long>(left, 0)));
  }
  // A node started late catches up with the steps its elders have had.
  for (int step = 1; step <= static_cast<int>(endStep_) && step <= static_cast<int>(EndStep::kHangUp); ++step) {
    // Catching up covers the two messages only, not the signals.
    TakeEndStep(node, static_cast<EndStep>(step));
  }
}

void ServerStop::NextEndStep() {
  if (endStep_ == EndStep::kKill) return;
  endStep_ = static_cast<EndStep>(static_cast<int>(endStep_) + 1);
  for (const auto& [number, node] : nodes_.All()) TakeEndStep(node, endStep_);
  // Steps come kEndStepTime apart: game end at once, hang-up after 10 seconds, SIGTERM after 20,
  // SIGKILL after 30. The timer stays off once no step or no node is left.
  nextEndStepAt_.reset();
  if (endStep_ != EndStep::kKill && nodes_.Count() > 0) nextEndStepAt_ = Clock::now() + kEndStepTime;
}

void ServerStop::TakeEndStep(const Node& node, EndStep step) {
  switch (step) {
    case EndStep::kPlaying:
      break;
    case EndStep::kGameEnd:
      SendMessage(node.control.Get(), message::kEndGame);
      break;
    case EndStep::kHangUp:
      SendMessage(node.control.Get(), message::kHangUp);
      break;
    case EndStep::kTerminate:
      if (node.started) kill(node.pid, SIGTERM);
      break;
    case EndStep::kKill:
      if (node.started) kill(node.pid, SIGKILL);
      break;
  }
}

std::optional<ServerStop::Clock::time_point> ServerStop::NextDeadline() const {
  if (drainEnd_ && nextEndStepAt_) return std::min(*drainEnd_, *nextEndStepAt_);
  // Empty when neither deadline is set.
  return drainEnd_ ? drainEnd_ : nextEndStepAt_;
}

void ServerStop::RunDeadlines(Clock::time_point now) {
  if (drainEnd_ && *drainEnd_ <= now) {
    drainEnd_.reset();
    if (nodes_.Count() > 0) {
      platform::JournalLine("the drain time is over: " +
                            (nodes_.Count() == 1 ? std::string("1 game ends at its next prompt")
                                                 : std::to_string(nodes_.Count()) + " games end at their next prompt"));
    }
    // Had Hurry run before StartDrain, the steps would be under way already, and the drain's end
    // must not push them on early.
    if (endStep_ == EndStep::kPlaying) NextEndStep();
  }
  if (nextEndStepAt_ && *nextEndStepAt_ <= now) NextEndStep();
}

}  // namespace server
