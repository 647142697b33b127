// A line for tests: the test plays the caller.  It queues what the caller
// types (now, or at a machine time, which a waiting test machine then jumps
// to), reads what the door sent, drops or raises the connection, stops
// reading (CanSend false, as a caller whose side is full), and can watch
// every byte the door sends as it is sent, to react to it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/hw/line.h"

namespace testing_support {

class ScriptedLine final : public platform::Line {
 public:
  explicit ScriptedLine(bool connected = true) : connected_(connected) {}

  // --- the caller's side ---
  void Type(std::string_view bytes);
  void TypeAt(platform::MicroTime when, std::string_view bytes);
  // Runs `action` when the machine's clock reaches `when`.
  void At(platform::MicroTime when, std::function<void()> action);
  // Everything the door sent so far; TakeSent also forgets it.
  const std::string& Sent() const { return sent_; }
  std::string TakeSent();
  void SetConnected(bool connected);
  void SetCanSend(bool canSend);
  // Called with each byte the door sends, after it is recorded.
  void OnSend(std::function<void(std::uint8_t)> watcher) { watcher_ = std::move(watcher); }
  // How often the door's side hung up.
  int HangUps() const { return hangUps_; }
  // Bytes typed but not yet taken by the modem.
  std::size_t Waiting() const { return input_.size(); }

  // --- Line ---
  bool Connected() const override { return connected_; }
  std::size_t Available() const override { return connected_ ? input_.size() : 0; }
  std::uint8_t Take() override;
  bool CanSend() const override { return connected_ && canSend_; }
  void Send(std::uint8_t byte) override;
  void HangUp() override;

  // --- EventSource ---
  platform::MicroTime NextDeadline() override;
  void OnTime(platform::MicroTime now) override;

 private:
  bool connected_;
  bool canSend_ = true;
  int hangUps_ = 0;
  std::deque<std::uint8_t> input_;
  std::string sent_;
  std::multimap<platform::MicroTime, std::function<void()>> timed_;
  std::function<void(std::uint8_t)> watcher_;
};

}  // namespace testing_support
