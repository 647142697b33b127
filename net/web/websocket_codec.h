// WebSocket frames (RFC 6455, section 5) as a server reads and writes them.
//
// The reader takes bytes in any pieces and hands out what they carry:
// message data as it arrives (unmasked, never buffered whole), and control
// frames (ping, pong, close) whole.  It holds the caller to the rules: every
// client frame masked, no extension bits, known opcodes, control frames short
// and unfragmented, continuations only inside a fragmented message, and no
// message longer than a bound given at the start.  The first broken rule stops
// it with the close code to answer with; it reads nothing after that, nor
// after a close frame.  Its state is a plain record of a few hundred bytes,
// whatever the client sends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace net {

enum class WebSocketOpcode : std::uint8_t {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

// Close codes (RFC 6455, 7.4.1).
namespace websocket_close {
inline constexpr std::uint16_t kNormal = 1000;
inline constexpr std::uint16_t kGoingAway = 1001;
inline constexpr std::uint16_t kProtocolError = 1002;
inline constexpr std::uint16_t kUnsupportedData = 1003;
inline constexpr std::uint16_t kNoStatus = 1005;  // a close frame without a code; never sent
inline constexpr std::uint16_t kTooBig = 1009;
inline constexpr std::uint16_t kTryAgainLater = 1013;
// Codes of the private range (RFC 6455, 7.4.2) that the door's page reads
// as how the call ended, each with its own words for the player; 1000 is
// the game's end, 1001 the server stopping, 1013 all lines busy.
inline constexpr std::uint16_t kDoorHungUp = 4000;
inline constexpr std::uint16_t kNoName = 4008;
inline constexpr std::uint16_t kTooManyFromAddress = 4029;
}  // namespace websocket_close

// Control frames carry at most this much.
inline constexpr std::size_t kMaxControlPayload = 125;
inline constexpr std::size_t kMaxControlPayloadBuffer = 128;

class WebSocketFrameSink {
 public:
  virtual ~WebSocketFrameSink() = default;
  // A piece of a text or binary message; `last` on the piece that ends it.
  virtual void MessageData(bool text, const std::uint8_t* bytes, std::size_t n, bool last) = 0;
  virtual void Ping(std::string_view payload) = 0;
  virtual void Pong(std::string_view payload) = 0;
  // The peer closes; kNoStatus when it gave no code.
  virtual void Close(std::uint16_t code, std::string_view reason) = 0;
};

class WebSocketFrameReader {
 public:
  explicit WebSocketFrameReader(std::uint64_t maxMessage) : maxMessage_(maxMessage) {}

  // Reads what `bytes` hold, telling `sink` as it goes.  Stops at the first
  // fault or at a close frame.
  void Read(const std::uint8_t* bytes, std::size_t n, WebSocketFrameSink& sink);

  // The close code of the fault that stopped the reader, 0 while there is none.
  std::uint16_t Fault() const { return fault_; }
  // A close frame has been read.
  bool Closed() const { return closed_; }
  bool Stopped() const { return fault_ != 0 || closed_; }

 private:
  // Checks a complete header; false (with the fault set) when it breaks a rule.
  bool AcceptHeader();
  void EndFrame(WebSocketFrameSink& sink);

  std::uint64_t maxMessage_;
  std::uint8_t header_[14] = {};
  std::size_t headerHave_ = 0;
  std::size_t headerNeed_ = 2;
  bool inPayload_ = false;
  WebSocketOpcode opcode_ = WebSocketOpcode::kContinuation;
  bool fin_ = false;
  std::uint64_t payloadLeft_ = 0;
  std::uint64_t frameLength_ = 0;
  std::uint8_t mask_[4] = {};
  std::size_t maskAt_ = 0;
  // The message being read: its kind, and how long it is so far.
  bool inMessage_ = false;
  bool messageText_ = false;
  std::uint64_t messageLength_ = 0;
  std::array<char, kMaxControlPayloadBuffer> control_{};  // a control frame's payload, gathered
  std::size_t controlLength_ = 0;
  std::uint16_t fault_ = 0;
  bool closed_ = false;
};

// The largest header a server frame has.
inline constexpr std::size_t kMaxFrameHeader = 10;

// Writes the header of an unmasked, final frame of `length` bytes; gives its size.
std::size_t EncodeFrameHeader(WebSocketOpcode opcode, std::uint64_t length, std::uint8_t* out);

// Appends a whole frame: unmasked as a server sends it, or masked with `mask`
// as a client must (tests and benchmarks play the client).
void AppendFrame(std::string& out, WebSocketOpcode opcode, std::string_view payload, bool fin = true,
                 const std::uint8_t* mask = nullptr);

// A close frame's payload: the code, then the reason cut to fit.
std::string ClosePayload(std::uint16_t code, std::string_view reason);

}  // namespace net
