// The node's end of its control channel to the server: the server asks for
// the screen (the console model's cells, for the spy) and the game's score
// (for the status list),
// types on the PC's keyboard for the sysop, tells how long the game has
// left and ends it at its next prompt (game_end.h) when the server stops,
// or ends the visit as a lost carrier would.  It is one more event source of the node's machine, so it
// is looked after in the machine's own waits and never wakes the node on a
// tick: a watched screen goes out when it has changed, at most once per
// kScreenInterval.
#pragma once

#include "apps/orvandiq-server/game_end.h"
#include "platform/hw/event_source.h"

namespace platform {
class Line;
class LineListener;
class Machine;
}  // namespace platform

namespace server {

class NodeControl final : public platform::EventSource {
 public:
  static constexpr platform::MicroTime kScreenInterval = 40'000;

  // `line` is the caller's, hung up when the server asks; `modem` is the
  // modem it is plugged into, which is told at once.
  NodeControl(platform::Machine& machine, platform::Line& line, platform::LineListener& modem, int fd);
  ~NodeControl() override;
  NodeControl(const NodeControl&) = delete;
  NodeControl& operator=(const NodeControl&) = delete;

  bool HangUpAsked() const { return hangUpAsked_; }
  // The server stopped the game through its own end.
  bool GameEndAsked() const { return gameEnd_.EndAsked(); }
  // Tells the server how the door ended, as the last word on the channel.
  void SayEnded(int code, const char* reason);

  void AddWatches(platform::PollSet& set) override;
  void OnReady(int fd, short revents) override;
  platform::MicroTime NextDeadline() override;
  void OnTime(platform::MicroTime now) override;
  void Flush() override;

 private:
  void SendScreen();
  bool ScreenChanged() const;
  void HangUp();

  platform::Machine& machine_;
  platform::Line& line_;
  platform::LineListener& modem_;
  int fd_;
  bool watched_ = false;
  bool hangUpAsked_ = false;
  std::uint64_t sentVersion_ = ~0ull;
  int sentCursor_ = -1;
  platform::MicroTime lastSent_ = 0;
  GameEnd gameEnd_;
};

}  // namespace server
