// What a telnet client tells of its terminal: the terminal type (TTYPE,
// RFC 1091) and the window size (NAWS, RFC 1073).
//
// The reader stands in front of a TelnetCodec on the received bytes.  It asks
// for both options, takes the client's answers and reports about them for
// itself, and hands every other byte on unchanged, so the codec -- which
// refuses every option it does not do -- never sees them.  Its state is a
// few bytes whatever the client sends: a report longer than kMaxReport is
// cut, and the terminal type keeps its first kMaxType characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/bytes/byte_ring.h"

namespace net {

namespace telnet {
inline constexpr std::uint8_t kTerminalType = 24;
inline constexpr std::uint8_t kWindowSize = 31;
}  // namespace telnet

class TelnetTerminalReader {
 public:
  static constexpr std::size_t kMaxType = 40;
  static constexpr std::size_t kMaxReport = 48;

  // The requests that go with the server's first offers.
  void Open(ByteSink& reply);
  // Passes the received `in` on to `out` without the two options' bytes;
  // the request for the type name goes to `reply` once the client agrees.
  void Filter(const std::uint8_t* in, std::size_t n, ByteSink& out, ByteSink& reply);

  // The terminal type as the client named it (empty until it has), and the
  // window (0 until reported).
  std::string TerminalType() const { return std::string(type_, typeLength_); }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  enum class State : std::uint8_t {
    kData, kIac, kVerb, kPassOne, kSubOption, kReport, kReportIac, kOtherSub, kOtherSubIac
  };
  void EndReport();

  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::uint8_t reportOption_ = 0;
  bool typeAsked_ = false;
  std::uint8_t report_[kMaxReport] = {};
  std::size_t reportLength_ = 0;
  char type_[kMaxType] = {};
  std::size_t typeLength_ = 0;
  int columns_ = 0;
  int rows_ = 0;
};

}  // namespace net
