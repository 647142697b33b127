#include "net/web/websocket_stream.h"

namespace net {

namespace {

void PutAll(std::string_view bytes, ByteSink& out) {
  for (const char c : bytes) out.Put(static_cast<std::uint8_t>(c));
}

// The keys as the door gets them: the browser's Backspace is DEL, the PC's BS.
class PcKeys final : public ByteSink {
 public:
  explicit PcKeys(ByteSink& keys) : keys_(keys) {}
  void Put(std::uint8_t byte) override { keys_.Put(byte == 0x7F ? 0x08 : byte); }

 private:
  ByteSink& keys_;
};

// A text frame's payload as it is gathered.
class AppendTo final : public ByteSink {
 public:
  explicit AppendTo(std::string& text) : text_(text) {}
  void Put(std::uint8_t byte) override { text_ += static_cast<char>(byte); }

 private:
  std::string& text_;
};

}  // namespace

// What the frame reader finds, turned into keys and answers for one Decode.
class WebSocketStream::Keys final : public WebSocketFrameSink {
 public:
  Keys(WebSocketStream& stream, ByteSink& keys, ByteSink& reply) : stream_(stream), keys_(keys), reply_(reply) {}

  void MessageData(bool text, const std::uint8_t* bytes, std::size_t n, bool last) override {
    if (!text) {
      stream_.Close(websocket_close::kUnsupportedData, "keys come as text", reply_);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) stream_.text_.Decode(bytes[i], keys_);
    if (last) stream_.text_.Finish(keys_);  // a character cut off by the message's end is a "?"
  }
  void Ping(std::string_view payload) override {
    std::string frame;
    AppendFrame(frame, WebSocketOpcode::kPong, payload);
    PutAll(frame, reply_);
  }
  void Pong(std::string_view) override {}
  void Close(std::uint16_t code, std::string_view) override {
    // The caller's code is echoed, as RFC 6455 asks; a close without one is
    // answered as a normal end.
    stream_.Close(code == websocket_close::kNoStatus ? websocket_close::kNormal : code, "", reply_);
  }

 private:
  WebSocketStream& stream_;
  PcKeys keys_;
  ByteSink& reply_;
};

void WebSocketStream::Decode(const std::uint8_t* in, std::size_t n, ByteSink& keys, ByteSink& reply) {
  if (Closed() || reader_.Stopped()) return;  // after a close nothing more is read
  Keys sink(*this, keys, reply);
  reader_.Read(in, n, sink);
  if (reader_.Fault() == websocket_close::kTooBig) {
    Close(websocket_close::kTooBig, "a message longer than a line of keys", reply);
  } else if (reader_.Fault() != 0) {
    Close(reader_.Fault(), "a frame against RFC 6455", reply);
  }
}

void WebSocketStream::Close(std::uint16_t code, std::string_view reason, ByteSink& reply) {
  if (Closed()) return;
  sentClose_ = code;
  std::string frame;
  AppendFrame(frame, WebSocketOpcode::kClose, ClosePayload(code, reason));
  PutAll(frame, reply);
}

void WebSocketStream::AppendTerminalText(std::uint8_t byte, std::string& payload) {
  AppendTo out(payload);
  Cp437Utf8Codec::Encode(byte, out);
}

std::size_t WebSocketStream::TextFrameHeader(std::size_t payloadLength, std::uint8_t* out) {
  return EncodeFrameHeader(WebSocketOpcode::kText, payloadLength, out);
}

void WebSocketStream::AppendTextFrame(std::string_view cp437, ByteSink& out) {
  std::string payload;
  for (const char c : cp437) AppendTerminalText(static_cast<std::uint8_t>(c), payload);
  std::uint8_t header[kMaxFrameHeader];
  const std::size_t size = TextFrameHeader(payload.size(), header);
  for (std::size_t i = 0; i < size; ++i) out.Put(header[i]);
  PutAll(payload, out);
}

}  // namespace net
