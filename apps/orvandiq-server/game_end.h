// How a node's game ends when the server stops: the caller is told once how
// long the game has, and at the end of that time the game goes out through
// its own end, as if the caller had pressed Q -- so a place the caller has
// earned in the top ten is entered before the line drops.
//
// Both wait for a moment when the door waits for a key at one of its
// prompts, read off the node's screen: the answer prompt, "Press your ENTER
// key" after the top ten and the ANSI question.  The words go to the caller
// there, on lines of their own, and the prompt is shown again beneath them,
// so no screen is torn.  The end presses Q at the answer prompt and Enter at
// the top ten's prompt; at the ANSI question, before any answer counts, it
// hangs up.  A door that reaches none of its prompts is left to the
// server's hang-up, which follows a little later.
#pragma once

#include <functional>
#include <string>

#include "platform/hw/event_source.h"

namespace platform {
class Line;
class Machine;
}  // namespace platform

namespace server {

class GameEnd final : public platform::EventSource {
 public:
  // `line` is the caller's; `hangUp` drops the carrier.
  GameEnd(platform::Machine& machine, platform::Line& line, std::function<void()> hangUp);
  ~GameEnd() override;
  GameEnd(const GameEnd&) = delete;
  GameEnd& operator=(const GameEnd&) = delete;

  // The game has `seconds` left: the caller hears it at the next prompt.
  void Tell(int seconds);
  // The game ends at its next prompt.
  void End();
  bool EndAsked() const { return ending_; }

  platform::MicroTime NextDeadline() override;
  void OnTime(platform::MicroTime now) override;

 private:
  enum class Prompt { kNone, kAnswer, kEnter, kAnsi };
  // The prompt the door waits at, when the cursor stands right after one.
  Prompt AtPrompt() const;
  bool HasWork() const;
  void SayLeft(platform::MicroTime now);

  platform::Machine& machine_;
  platform::Line& line_;
  std::function<void()> hangUp_;
  bool telling_ = false;
  platform::MicroTime endsAt_ = 0;
  bool ending_ = false;
  bool hungUp_ = false;
};

}  // namespace server
