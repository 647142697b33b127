/*
 * Translates between a browser's WebSocket frames and the door's CP437 bytes. Decode lets the
 * frame reader call a short-lived Keys sink, which puts one byte per typed character into `keys`
 * and pongs or a close frame into `reply`. A character cut by the end of a read is kept in the
 * stream, not the sink, so the next Decode can complete it.
 */
#include "platform/lines/websocket_stream.h"

#include <optional>

#include "platform/charset/cp437.h"
#include "platform/charset/utf8.h"

namespace platform {

namespace {

// How many bytes the UTF-8 sequence that `lead` starts has; 0 when `lead`
// cannot start one.
std::uint8_t Utf8Length(std::uint8_t lead) {
  // C0 and C1 could only start overlong forms, and leads above F4 would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

void PutAll(std::string_view bytes, ByteSink& out) {
  for (const char c : bytes) out.Put(static_cast<std::uint8_t>(c));
}

}  // namespace

// What the frame reader finds, turned into keys and answers for one Decode.
class WebSocketStream::Keys final : public WebSocketFrameSink {
 public:
  Keys(WebSocketStream& stream, ByteSink& keys, ByteSink& reply) : stream_(stream), keys_(keys), reply_(reply) {}

  // Text may arrive in pieces, so an unfinished character waits for more until `last`; a message
  // that ends inside one gives a single "?".
  void MessageData(bool text, const std::uint8_t* bytes, std::size_t n, bool last) override {
    if (!text) {
      stream_.Close(websocket_close::kUnsupportedData, "keys come as text", reply_);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) Byte(bytes[i]);
    if (last && stream_.pendingNeed_ != 0) Broken();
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
  // Gathers one UTF-8 character at a time. C3 sets pendingNeed_ to 2, then A9 completes U+00E9,
  // which becomes the key 0x82. C3 followed by 41 gives "?" and then "A".
  void Byte(std::uint8_t byte) {
    WebSocketStream& s = stream_;
    if (s.pendingNeed_ != 0) {
      if ((byte & 0xC0) == 0x80) {
        s.pending_[s.pendingHave_++] = byte;
        if (s.pendingHave_ < s.pendingNeed_) return;
        std::string_view sequence(reinterpret_cast<const char*>(s.pending_), s.pendingHave_);
        const std::optional<char32_t> codePoint = TakeUtf8(sequence);
        // Only the counts are cleared, and after TakeUtf8 has read the bytes, because `sequence`
        // points into pending_.
        s.pendingNeed_ = s.pendingHave_ = 0;
        Key(codePoint ? *codePoint : U'?');
        return;
      }
      Broken();  // cut short: the broken character is one "?", and this byte is read afresh
    }
    if (byte < 0x80) {
      Key(byte);
    } else if (const std::uint8_t length = Utf8Length(byte)) {
      s.pending_[0] = byte;
      s.pendingHave_ = 1;
      s.pendingNeed_ = length;
    } else {
      Key(U'?');
    }
  }
  void Broken() {
    stream_.pendingNeed_ = stream_.pendingHave_ = 0;
    Key(U'?');
  }
  // DEL, which terminals commonly send for the Backspace key, becomes 0x08. Other ASCII passes
  // unchanged, control keys included, and a character that CP437 lacks stays "?".
  void Key(char32_t codePoint) {
    std::uint8_t byte = '?';
    if (codePoint == 0x7F) {
      byte = 0x08;
    } else if (codePoint < 0x80) {
      byte = static_cast<std::uint8_t>(codePoint);
    } else if (const std::optional<std::uint8_t> cp437 = UnicodeToCp437(codePoint)) {
      byte = *cp437;
    }
    keys_.Put(byte);
  }

  WebSocketStream& stream_;
  ByteSink& keys_;
  ByteSink& reply_;
};

void WebSocketStream::Decode(const std::uint8_t* in, std::size_t n, ByteSink& keys, ByteSink& reply) {
  if (Closed() || reader_.Stopped()) return;  // after a close nothing more is read
  Keys sink(*this, keys, reply);
  reader_.Read(in, n, sink);
  // The sink may already have sent a close during Read; Close then does nothing, so the first code
  // stands.
  if (reader_.Fault() == websocket_close::kTooBig) {
    Close(websocket_close::kTooBig, "a message longer than a line of keys", reply);
  } else if (reader_.Fault() != 0) {
    Close(reader_.Fault(), "a frame against RFC 6455", reply);
  }
}

// Sends at most one close frame, since a second call returns before it writes anything.
void WebSocketStream::Close(std::uint16_t code, std::string_view reason, ByteSink& reply) {
  if (Closed()) return;
  sentClose_ = code;
  std::string frame;
  AppendFrame(frame, WebSocketOpcode::kClose, ClosePayload(code, reason));
  PutAll(frame, reply);
}

// The listed control bytes stay raw because a terminal acts on them. Other bytes outside printable
// ASCII are sent as the character CP437 gives them: 0xC4 becomes U+2500, three bytes of UTF-8.
void WebSocketStream::AppendTerminalText(std::uint8_t byte, std::string& payload) {
  switch (byte) {
    case 0x00:
      return;  // padding; a terminal would show nothing either
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0C:
    case 0x0D:
    case 0x1B:
      payload += static_cast<char>(byte);
      return;
    default:
      if (byte >= 0x20 && byte < 0x7F) {
        payload += static_cast<char>(byte);
      } else {
        AppendUtf8(payload, Cp437ToUnicode(byte));
      }
  }
}

// Writes the header alone and returns its size; the caller puts exactly `payloadLength` bytes
// after it.
std::size_t WebSocketStream::TextFrameHeader(std::size_t payloadLength, std::uint8_t* out) {
  return EncodeFrameHeader(WebSocketOpcode::kText, payloadLength, out);
}

}  // namespace platform
