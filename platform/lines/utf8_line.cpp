#include "platform/lines/utf8_line.h"

namespace platform {

Utf8Line::Utf8Line(std::unique_ptr<Line> beneath) : beneath_(std::move(beneath)) {
  beneath_->SetListener(this);
  Decode();
}

Utf8Line::~Utf8Line() { beneath_->SetListener(nullptr); }

// Bytes decoded before the line beneath ended stay readable until taken, as
// on every line.
bool Utf8Line::Connected() const { return beneath_->Connected() || !decoded_.Empty(); }

std::uint8_t Utf8Line::Take() {
  const std::uint8_t byte = decoded_.Take();
  Decode();
  if (decoded_.Empty() && !beneath_->Connected()) pendingNotify_ = true;
  return byte;
}

bool Utf8Line::CanSend() const {
  // Output to a line with nobody on it is thrown away; it never holds the door up.
  if (!beneath_->Connected()) return true;
  return encoded_.Empty() && beneath_->CanSend();
}

void Utf8Line::Send(std::uint8_t byte) {
  if (!beneath_->Connected()) return;
  // A letter sent while CTS was low is lost whole, never in part.
  if (!encoded_.Empty()) return;
  stream_.Encode(byte, encoded_);
  PassOn();
}

void Utf8Line::HangUp() {
  decoded_.Clear();
  encoded_.Clear();
  stream_ = Fresh();
  beneath_->HangUp();
}

MicroTime Utf8Line::NextDeadline() { return pendingNotify_ ? 0 : beneath_->NextDeadline(); }

void Utf8Line::OnTime(MicroTime now) {
  beneath_->OnTime(now);
  if (pendingNotify_) {
    pendingNotify_ = false;
    Notify();
  }
}

void Utf8Line::Flush() {
  PassOn();
  beneath_->Flush();
  PassOn();
}

void Utf8Line::Finish() {
  PassOn();
  beneath_->Finish();
  if (encoded_.Empty()) return;
  PassOn();
  beneath_->Finish();
}

void Utf8Line::LineChanged() {
  Decode();
  PassOn();
  Notify();
}

void Utf8Line::Decode() {
  // A plain stream answers nothing.
  struct : net::ByteSink {
    void Put(std::uint8_t) override {}
  } noReply;
  while (decoded_.Room() >= stream_.MaxKeys(1) && beneath_->Available() > 0) {
    const std::uint8_t byte = beneath_->Take();
    stream_.Decode(&byte, 1, decoded_, noReply);
  }
  if (stream_.Waiting() && !beneath_->Connected() && beneath_->Available() == 0 && decoded_.Room() > 0) {
    stream_.Finish(decoded_);
  }
}

void Utf8Line::PassOn() {
  if (!beneath_->Connected()) {
    encoded_.Clear();
    return;
  }
  while (!encoded_.Empty() && beneath_->CanSend()) beneath_->Send(encoded_.Take());
}

}  // namespace platform
