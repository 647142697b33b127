/*
 * Carries bytes between the modem's side and an SSH session through two bounded rings. Receive
 * fills rx_ from the session for Take to empty, and Send fills tx_ for Transmit to hand on as far
 * as the session accepts. OnReady, OnTime and Flush drive the transfers and finish with Changed,
 * which notifies once for each passing of a full buffer or loss of the connection. After HangUp
 * the session is closed and both rings are empty.
 */
#include "platform/ssh/ssh_line.h"

#include <poll.h>

#include <chrono>

namespace platform {

SshLine::SshLine(std::unique_ptr<SshSession> session, const LineBuffers& buffers)
    : session_(std::move(session)), limits_(buffers), rx_(buffers.receive), tx_(buffers.send) {
  wasConnected_ = Connected();
}

SshLine::~SshLine() {
  if (!hungUp_) session_->Close(exitStatus_);
}

bool SshLine::Connected() const { return !hungUp_ && session_->state() == SshSession::State::kReady; }

std::uint8_t SshLine::Take() { return rx_.Take(); }

bool SshLine::CanSend() const {
  // Output to a line with nobody on it is thrown away, as a modem without
  // carrier does; it never holds the door up.
  return !Connected() || tx_.Room() > 0;
}

void SshLine::Send(std::uint8_t byte) {
  if (!Connected()) return;
  if (tx_.Room() == 0) {
    Transmit();
    if (tx_.Room() == 0) return;  // still full: lost, as on a modem whose CTS was ignored
  }
  tx_.Put(byte);
  if (tx_.Room() == 0) wasFull_ = true;
  // Small writes gather until `burst` bytes are waiting; fewer stay in the ring until Flush,
  // OnReady or another transmit takes them.
  if (tx_.Size() >= limits_.burst) Transmit();
}

void SshLine::HangUp() {
  if (hungUp_) return;
  // Must come before hungUp_ and the clearing, as it is the last chance for waiting output to
  // reach the session.
  Transmit();
  hungUp_ = true;
  rx_.Clear();
  tx_.Clear();
  session_->Close(exitStatus_);
}

bool SshLine::Receive() {
  bool got = false;
  while (rx_.Room() > 0 && session_->DataWaiting()) {
    std::uint8_t chunk[512];
    // Never reads more than the ring can hold: with room for 600 bytes it asks for at most 512,
    // then for what is left.
    const std::size_t n = session_->Read(chunk, std::min(rx_.Room(), sizeof chunk));
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) rx_.Put(chunk[i]);
    got = true;
  }
  return got;
}

void SshLine::Transmit() {
  while (!tx_.Empty() && session_->CanWrite()) {
    std::size_t length = 0;
    const std::uint8_t* bytes = tx_.ReadSpan(length);
    const std::size_t taken = session_->Write(bytes, length);
    if (taken == 0) break;
    tx_.Consume(taken);
  }
}

void SshLine::Changed() {
  bool news = false;
  if (wasFull_ && tx_.Room() > 0) {
    wasFull_ = false;
    news = true;
  }
  if (wasConnected_ && !Connected()) {
    wasConnected_ = false;
    news = true;
  }
  if (news) Notify();
}

void SshLine::AddWatches(PollSet& set) {
  if (hungUp_ || session_->state() == SshSession::State::kClosed) return;
  set.Watch(session_->fd(), session_->WantedEvents(), this);
}

void SshLine::OnReady(int, short) {
  if (hungUp_) return;
  session_->OnReady();
  const bool got = Receive();
  Transmit();
  // Bytes are announced before Changed can report the end of the call, so a caller's last input is
  // heard of first.
  if (got) Notify();
  Changed();
}

MicroTime SshLine::NextDeadline() {
  // Bytes the session holds for a receive buffer that has room again.
  return !hungUp_ && rx_.Room() > 0 && session_->DataWaiting() ? 0 : kNever;
}

void SshLine::OnTime(MicroTime) {
  if (Receive()) Notify();
  Changed();
}

void SshLine::Flush() {
  if (hungUp_) return;
  Transmit();
  Changed();
}

void SshLine::Finish() {
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole wait, and each poll gets only what remains of it, so a client
  // that drains slowly cannot extend it.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(SshSession::kFinishWaitMs);
  Transmit();
  while (Connected() && !tx_.Empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd watch{session_->fd(), session_->WantedEvents(), 0};
    if (poll(&watch, 1, static_cast<int>(left)) <= 0) break;
    session_->OnReady();
    Transmit();
  }
}

}  // namespace platform
