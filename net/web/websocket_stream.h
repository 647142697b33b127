// A caller's WebSocket once its upgrade is answered, apart from any socket:
// what the door and the caller say to each other inside the frames.
//
// Frames in are keys: text messages' UTF-8 turned into CP437 bytes as a
// UTF-8 line's edge turns them (Cp437Utf8Codec: "?" for a character the code
// page lacks, never a control code from a glyph), and DEL (the browser's
// Backspace) as the PC's Backspace.  Nothing else a browser sends reaches the
// keys: pings are answered, and a close, a binary message or a broken rule of
// the protocol is answered with a close frame (the caller's own code, 1003 or
// the fault's), after which nothing more is read.  The door's CP437 goes out
// as UTF-8 text frames, the control codes that carry line ends and ANSI
// sequences as they are.
//
// The state is a plain record, so that a login can read the first keys and
// hand the stream on with its socket to the node that goes on reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "net/bytes/byte_ring.h"
#include "net/charset/cp437_utf8_codec.h"
#include "net/web/websocket_codec.h"

namespace net {

class WebSocketStream {
 public:
  // The longest message a caller may send: keys, or a paste of them.
  static constexpr std::size_t kMaxMessage = 65536;
  // The longest UTF-8 form of a CP437 glyph.
  static constexpr std::size_t kMaxUtf8 = Cp437Utf8Codec::kMaxEncoded;
  // Most bytes of answers that decoding `n` bytes can give: pongs are no
  // longer than their pings, but the one whose ping was mostly read before
  // comes whole, and so may a close.
  static constexpr std::size_t MaxReply(std::size_t n) { return n + 2 * (2 + kMaxControlPayload); }

  // Most keys that decoding `n` bytes can give: a character cut short by the
  // bytes read before becomes a "?" of its own.
  static constexpr std::size_t MaxKeys(std::size_t n) { return n + 1; }

  // Received bytes: keys go to `keys`, answers to `reply`.
  void Decode(const std::uint8_t* in, std::size_t n, ByteSink& keys, ByteSink& reply);
  // This side ends the call with `code`; the close frame goes to `reply`
  // (once: a second close says nothing).
  void Close(std::uint16_t code, std::string_view reason, ByteSink& reply);

  // A close frame has gone out: nothing more is read or sent.
  bool Closed() const { return sentClose_ != 0; }
  std::uint16_t SentCloseCode() const { return sentClose_; }

  // One byte of the door's output as the page's terminal takes it, appended
  // to the payload of the text frame being gathered.
  static void AppendTerminalText(std::uint8_t cp437, std::string& payload);
  // A text frame's header; its size (at most kMaxFrameHeader).
  static std::size_t TextFrameHeader(std::size_t payloadLength, std::uint8_t* out);
  // CP437 text as one whole text frame, for what a login says.
  static void AppendTextFrame(std::string_view cp437, ByteSink& out);

 private:
  class Keys;

  WebSocketFrameReader reader_{kMaxMessage};
  Cp437Utf8Codec text_;  // holds a key's UTF-8 form cut off by a frame's end
  std::uint16_t sentClose_ = 0;
};

static_assert(std::is_trivially_copyable_v<WebSocketStream>, "a stream's state travels as bytes");

}  // namespace net
