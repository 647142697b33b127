// The telnet protocol of a caller's session, apart from any socket: the
// server's option offers, the answers to the client's negotiation, IAC
// escaping both ways, and the client's end-of-line forms folded into CR.
//
// The server echoes (a door echoes what it wants shown), suppresses go-ahead,
// and asks for binary both ways; every other option is refused.  An answer is
// sent only when an option's state changes, so two sides can never bounce
// requests off each other.
//
// A server that wants to know the caller's terminal also asks for its type
// (TTYPE, RFC 1091) and window size (NAWS, RFC 1073): the client's answers to
// those two are taken without a word, and its reports read.  Every other
// subnegotiation is skipped without being stored, and a report longer than
// kMaxReport is cut: the decoder's state is a few bytes whatever the client
// sends, and a plain record, so a session travels to a node as bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/bytes/byte_ring.h"

namespace net {

namespace telnet {
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kNop = 241;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kTerminalType = 24;
inline constexpr std::uint8_t kWindowSize = 31;
}  // namespace telnet

class TelnetCodec {
 public:
  // Most bytes one byte of output becomes on the wire: FFh right after a
  // bare CR outside binary mode goes out as NUL IAC IAC.
  static constexpr std::size_t kMaxEncoded = 3;
  // Most bytes of answers that decoding `n` bytes can give: an answer is as
  // long as its request, and the last byte of WILL TTYPE brings the six of
  // the request for the type's name.
  static constexpr std::size_t MaxReply(std::size_t n) { return n + 5; }
  // The terminal type keeps its first kMaxType characters.
  static constexpr std::size_t kMaxType = 40;
  static constexpr std::size_t kMaxReport = 48;

  TelnetCodec();

  // What the server says first, when the caller connects.
  void Open(ByteSink& reply);
  // Asks for the terminal's type and window, after Open.
  void AskTerminal(ByteSink& reply);
  // Received bytes: data for the door go to `data`, answers to `reply`.
  void Decode(const std::uint8_t* in, std::size_t n, ByteSink& data, ByteSink& reply);
  // One byte of the door's output, as it goes on the wire.
  void Encode(std::uint8_t byte, ByteSink& out);

  // Whether the server does an option (WILL agreed), and the client (DO agreed).
  bool LocalEnabled(std::uint8_t option) const { return local_[option] == Agreement::kYes; }
  bool RemoteEnabled(std::uint8_t option) const { return remote_[option] == Agreement::kYes; }

  // The terminal type as the client named it (empty until it has), and the
  // window (0 until reported).
  std::string TerminalType() const { return std::string(type_, typeLength_); }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  enum class State : std::uint8_t { kData, kCommand, kOption, kSubOption, kSub, kSubCommand, kReport, kReportIac };
  enum class Agreement : std::uint8_t { kNo, kYes, kAsked };

  void Command(std::uint8_t byte, ByteSink& data);
  void Negotiate(std::uint8_t verb, std::uint8_t option, ByteSink& reply);
  // Whether the option is one of the terminal's that this side asked for.
  bool TerminalOption(std::uint8_t option) const;
  // The client's answer about TTYPE or NAWS; true when it was one.
  bool TerminalAnswer(std::uint8_t verb, std::uint8_t option, ByteSink& reply);
  void EndReport();
  static void Answer(std::uint8_t verb, std::uint8_t option, ByteSink& reply);

  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  bool afterCr_ = false;  // a CR was passed on: a NUL or LF right after it is dropped
  bool sentCr_ = false;   // a CR went out: unless LF follows, a NUL must (CR NUL is a bare CR)
  std::array<Agreement, 256> local_{};
  std::array<Agreement, 256> remote_{};
  bool terminalAsked_ = false;
  bool typeAsked_ = false;  // the type's name is asked for once
  std::uint8_t reportOption_ = 0;
  std::uint8_t reportLength_ = 0;
  std::uint8_t report_[kMaxReport] = {};
  std::uint8_t typeLength_ = 0;
  char type_[kMaxType] = {};
  int columns_ = 0;
  int rows_ = 0;
};

}  // namespace net
