// The start of an RLogin connection (RFC 1282), as the server reads it: the
// client sends four NUL-terminated strings -- an empty one, the client's user
// name, the server user name and "terminal-type/speed" -- and the server
// answers with one NUL byte.  After that the connection is a plain 8-bit
// stream in both directions.
//
// Each string may be at most kMaxField bytes; a longer one, or a first
// string that is not empty, fails the hand-shake.  The reader keeps nothing
// but the strings, so a client that sends without end costs nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace net {

class RloginHandshake {
 public:
  static constexpr std::size_t kMaxField = 64;
  enum class State { kReading, kDone, kFailed };

  // Reads from `bytes`; gives how many it took (it stops after the last NUL,
  // so what follows belongs to the stream).
  std::size_t Feed(const std::uint8_t* bytes, std::size_t n);

  State state() const { return state_; }
  // Why the hand-shake failed, once it has.
  std::string failure() const;
  std::string_view clientUser() const { return Field(1); }
  std::string_view serverUser() const { return Field(2); }
  // The terminal type without the "/speed" part, and the speed (0 when none
  // or not a number).
  std::string TerminalType() const;
  long Speed() const;

 private:
  std::string_view Field(int index) const { return {fields_[index], lengths_[index]}; }

  // A plain record, so that it travels with the caller's stream as bytes.
  State state_ = State::kReading;
  std::uint8_t field_ = 0;
  std::uint8_t lengths_[4] = {};
  char fields_[4][kMaxField] = {};
};

}  // namespace net
