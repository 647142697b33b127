/*
 * Plays the caller's end of a line from a queue of typed bytes and a time-ordered map of actions.
 * Timed typing is just an action that calls Type later. Typing, hanging up and changes of the
 * line's state each call Notify once the new state is in place.
 */
#include "tests/support/scripted_line.h"

namespace testing_support {

void ScriptedLine::Type(std::string_view bytes) {
  for (char c : bytes) input_.push_back(static_cast<std::uint8_t>(c));
  Notify();
}

void ScriptedLine::TypeAt(platform::MicroTime when, std::string_view bytes) {
  // The action owns a copy of the text, because the view's bytes may be gone when it runs.
  At(when, [this, text = std::string(bytes)] { Type(text); });
}

void ScriptedLine::At(platform::MicroTime when, std::function<void()> action) {
  timed_.emplace(when, std::move(action));
}

std::string ScriptedLine::TakeSent() {
  std::string all;
  all.swap(sent_);
  return all;
}

void ScriptedLine::SetConnected(bool connected) {
  connected_ = connected;
  Notify();
}

void ScriptedLine::SetCanSend(bool canSend) {
  canSend_ = canSend;
  Notify();
}

std::uint8_t ScriptedLine::Take() {
  // Needs a waiting byte: front() on an empty deque is undefined.
  const std::uint8_t byte = input_.front();
  input_.pop_front();
  return byte;
}

void ScriptedLine::Send(std::uint8_t byte) {
  sent_.push_back(static_cast<char>(byte));
  if (watcher_) watcher_(byte);
}

void ScriptedLine::HangUp() {
  ++hangUps_;
  connected_ = false;
  Notify();
}

platform::MicroTime ScriptedLine::NextDeadline() { return timed_.empty() ? platform::kNever : timed_.begin()->first; }

void ScriptedLine::OnTime(platform::MicroTime now) {
  while (!timed_.empty() && timed_.begin()->first <= now) {
    // Taken out of the map before it runs, so an action can schedule others; one already due runs
    // in this same loop.
    auto action = std::move(timed_.begin()->second);
    timed_.erase(timed_.begin());
    action();
  }
}

}  // namespace testing_support
