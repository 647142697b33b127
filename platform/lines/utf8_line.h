// A line to a caller whose terminal speaks UTF-8, in front of any other line
// (stdio, socket, telnet, connect-back): the door's CP437 goes out as UTF-8
// and the caller's UTF-8 comes in as CP437 (a plain caller's stream in UTF-8,
// net/stream/caller_stream.h), so box borders
// and accented letters reach the caller whole.  The modem and the door never
// learn of it.
//
// Memory stays bounded: it takes from the line beneath only what fits in its
// own few bytes of decoded input, and holds at most one letter's UTF-8 that
// the line beneath had no room for yet.  CanSend stays honest though a byte
// may become three: it is false while such a letter waits, and turns true
// again when the line beneath has taken it.
#pragma once

#include <memory>

#include "net/bytes/byte_ring.h"
#include "net/stream/caller_stream.h"
#include "platform/hw/line.h"

namespace platform {

class Utf8Line final : public Line, private LineListener {
 public:
  explicit Utf8Line(std::unique_ptr<Line> beneath);
  ~Utf8Line() override;
  Utf8Line(const Utf8Line&) = delete;
  Utf8Line& operator=(const Utf8Line&) = delete;

  Line& beneath() { return *beneath_; }

  // --- Line ---
  bool Connected() const override;
  std::size_t Available() const override { return decoded_.Size(); }
  std::uint8_t Take() override;
  bool CanSend() const override;
  void Send(std::uint8_t byte) override;
  void HangUp() override;

  // --- EventSource: the line beneath is served through this one ---
  void AddWatches(PollSet& set) override { beneath_->AddWatches(set); }
  void OnReady(int fd, short revents) override { beneath_->OnReady(fd, revents); }
  MicroTime NextDeadline() override;
  void OnTime(MicroTime now) override;
  void Flush() override;
  void Finish() override;

 private:
  static constexpr std::size_t kDecodedRoom = 64;

  void LineChanged() override;
  // Decodes what the line beneath has received while there is room.
  void Decode();
  // Hands the line beneath what waits of a letter while it can take it.
  void PassOn();

  std::unique_ptr<Line> beneath_;
  static net::CallerStream Fresh() { return {net::Protocol::kRaw, net::Charset::kUtf8}; }

  net::CallerStream stream_ = Fresh();
  net::ByteRing decoded_{kDecodedRoom};
  net::ByteRing encoded_{net::Cp437Utf8Codec::kMaxEncoded};
  bool pendingNotify_ = false;  // the last byte before the end was taken: carrier goes
};

}  // namespace platform
