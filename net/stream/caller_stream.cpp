#include "net/stream/caller_stream.h"

#include <algorithm>

namespace net {

// The charset's edge on the keys: what the protocol gives as data, in the
// caller's charset, goes on to the door in CP437.
class CallerStream::Edge final : public ByteSink {
 public:
  Edge(CallerStream& stream, ByteSink& keys) : stream_(stream), keys_(keys) {}
  void Put(std::uint8_t byte) override {
    if (stream_.charset_ == Charset::kUtf8) {
      stream_.utf8_.Decode(byte, keys_);
    } else {
      keys_.Put(byte);
    }
  }

 private:
  CallerStream& stream_;
  ByteSink& keys_;
};

// The protocol's side of the output: the charset's bytes as they go on the wire.
class CallerStream::Wire final : public ByteSink {
 public:
  Wire(CallerStream& stream, ByteSink& out) : stream_(stream), out_(out) {}
  void Put(std::uint8_t byte) override {
    if (stream_.protocol_ == Protocol::kTelnet) {
      stream_.telnet_.Encode(byte, out_);
    } else {
      out_.Put(byte);
    }
  }

 private:
  CallerStream& stream_;
  ByteSink& out_;
};

CallerStream::CallerStream(Protocol protocol, Charset charset, Cp437Utf8Codec::Unknown unknown)
    : protocol_(protocol), charset_(charset), utf8_(unknown) {}

void CallerStream::Open(ByteSink& reply, bool askTerminal) {
  if (protocol_ != Protocol::kTelnet) return;
  telnet_.Open(reply);
  if (askTerminal) telnet_.AskTerminal(reply);
}

void CallerStream::Decode(const std::uint8_t* in, std::size_t n, ByteSink& keys, ByteSink& reply) {
  Edge edge(*this, keys);
  switch (protocol_) {
    case Protocol::kTelnet:
      telnet_.Decode(in, n, edge, reply);
      return;
    case Protocol::kWebSocket:
      websocket_.Decode(in, n, keys, reply);
      return;
    case Protocol::kRlogin:
      if (rlogin_.state() != RloginHandshake::State::kDone) {
        // The hand-shake comes first; what follows it in the same read is the stream's.
        const std::size_t taken = rlogin_.Feed(in, n);
        if (rlogin_.state() != RloginHandshake::State::kDone) return;
        in += taken;
        n -= taken;
      }
      break;
    case Protocol::kRaw:
      break;
  }
  for (std::size_t i = 0; i < n; ++i) edge.Put(in[i]);
}

void CallerStream::Finish(ByteSink& keys) {
  if (protocol_ != Protocol::kWebSocket) utf8_.Finish(keys);
}

void CallerStream::Encode(std::uint8_t cp437, ByteSink& out) {
  Wire wire(*this, out);
  if (charset_ == Charset::kUtf8) {
    Cp437Utf8Codec::Encode(cp437, wire);
  } else {
    wire.Put(cp437);
  }
}

void CallerStream::EncodeText(std::string_view cp437, ByteSink& out) {
  if (protocol_ == Protocol::kWebSocket) {
    WebSocketStream::AppendTextFrame(cp437, out);
    return;
  }
  for (const char c : cp437) Encode(static_cast<std::uint8_t>(c), out);
}

std::size_t CallerStream::MaxEncoded() const {
  const std::size_t letter = charset_ == Charset::kUtf8 ? Cp437Utf8Codec::kMaxEncoded : 1;
  if (protocol_ != Protocol::kTelnet) return letter;
  // Telnet doubles an FFh (never a byte of UTF-8) and puts a NUL after a bare CR.
  return charset_ == Charset::kUtf8 ? letter + 1 : TelnetCodec::kMaxEncoded;
}

std::size_t CallerStream::MaxKeys(std::size_t n) const {
  if (protocol_ == Protocol::kWebSocket) return WebSocketStream::MaxKeys(n);
  // A byte that breaks a character off gives a "?" besides its own key.
  return charset_ == Charset::kUtf8 ? Cp437Utf8Codec::kMaxDecoded * n : n;
}

std::size_t CallerStream::MaxReply(std::size_t n) const {
  switch (protocol_) {
    case Protocol::kTelnet:
      return TelnetCodec::MaxReply(n);
    case Protocol::kWebSocket:
      return WebSocketStream::MaxReply(n);
    case Protocol::kRaw:
    case Protocol::kRlogin:
      break;
  }
  return 0;
}

std::size_t CallerStream::ReadRoom(std::size_t keyRoom, std::size_t replyRoom) const {
  // Both bounds are so much a byte read and so much besides.
  const auto fit = [](std::size_t room, std::size_t perByte, std::size_t besides) -> std::size_t {
    return room > besides ? (room - besides) / perByte : 0;
  };
  const std::size_t forKeys = fit(keyRoom, MaxKeys(1) - MaxKeys(0), MaxKeys(0));
  if (MaxReply(1) == 0) return forKeys;  // a plain stream answers nothing
  return std::min(forKeys, fit(replyRoom, MaxReply(1) - MaxReply(0), MaxReply(0)));
}

}  // namespace net
