// One caller's connection as the door's side sees it: the protocol the
// connection speaks (plain bytes, telnet, RLogin, WebSocket) and the charset
// of the caller's terminal (CP437 or UTF-8), joined into keys in and text
// out, both in CP437.  The server's login reads a caller's first keys through
// one; the caller's line in the node goes on with the same stream, handed
// over as bytes (it is a plain record), so a session's telnet options, a
// WebSocket's state and a character cut between two reads all carry over.
//
// In, the protocol takes what arrives -- telnet's negotiation and WebSocket's
// pings are answered into `reply`, RLogin's hand-shake is read first -- and
// what it gives as data passes the charset's edge (Cp437Utf8Codec).  Out,
// a CP437 byte is turned into the charset and then into the protocol's
// form.  A WebSocket's frames carry UTF-8 whatever the charset; its output
// goes as whole text frames (EncodeText), which its line gathers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "net/bytes/byte_ring.h"
#include "net/charset/charset.h"
#include "net/charset/cp437_utf8_codec.h"
#include "net/rlogin/rlogin_handshake.h"
#include "net/telnet/telnet_codec.h"
#include "net/web/websocket_stream.h"

namespace net {

enum class Protocol : std::uint8_t { kRaw, kTelnet, kRlogin, kWebSocket };

class CallerStream {
 public:
  CallerStream() = default;
  // A WebSocket's frames as a login left them are a caller's stream too.
  CallerStream(const WebSocketStream& websocket)
      : protocol_(Protocol::kWebSocket), charset_(Charset::kUtf8), websocket_(websocket) {}
  CallerStream(Protocol protocol, Charset charset,
               Cp437Utf8Codec::Unknown unknown = Cp437Utf8Codec::Unknown::kQuestionMark);

  // What this side says first: telnet's offers, and with `askTerminal` its
  // requests for the terminal's type and window.
  void Open(ByteSink& reply, bool askTerminal);
  // Received bytes: the caller's keys go to `keys`, answers to `reply`.
  void Decode(const std::uint8_t* in, std::size_t n, ByteSink& keys, ByteSink& reply);
  // The input has ended: a character cut short by it becomes what a letter
  // the code page lacks becomes.
  void Finish(ByteSink& keys);
  // One byte of the door's output as it goes on the wire (not a WebSocket's).
  void Encode(std::uint8_t cp437, ByteSink& out);
  // CP437 text as it goes on the wire: a WebSocket's as one text frame.
  void EncodeText(std::string_view cp437, ByteSink& out);

  // Most bytes one CP437 byte becomes on the wire (not a WebSocket's).
  std::size_t MaxEncoded() const;
  // Most keys, and most bytes of answers, that decoding `n` bytes can give.
  std::size_t MaxKeys(std::size_t n) const;
  std::size_t MaxReply(std::size_t n) const;
  // How many bytes may be decoded now without overrunning `keyRoom` or `replyRoom`.
  std::size_t ReadRoom(std::size_t keyRoom, std::size_t replyRoom) const;

  Protocol protocol() const { return protocol_; }
  Charset charset() const { return charset_; }
  // A UTF-8 character is begun and not complete.
  bool Waiting() const { return utf8_.Waiting(); }
  const TelnetCodec& telnet() const { return telnet_; }
  const RloginHandshake& rlogin() const { return rlogin_; }
  const WebSocketStream& websocket() const { return websocket_; }
  WebSocketStream& websocket() { return websocket_; }

 private:
  class Edge;
  class Wire;

  Protocol protocol_ = Protocol::kRaw;
  Charset charset_ = Charset::kCp437;
  TelnetCodec telnet_;
  RloginHandshake rlogin_;
  WebSocketStream websocket_;
  Cp437Utf8Codec utf8_;
};

static_assert(std::is_trivially_copyable_v<CallerStream>, "a stream's state travels as bytes");

}  // namespace net
