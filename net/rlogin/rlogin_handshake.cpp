/*
 * Collects the hand-shake's strings over as many reads as they need, then derives the terminal
 * type, speed and failure text from them. Feed moves to the next field at each NUL and takes no
 * more bytes once it is done or has failed.
 */
#include "net/rlogin/rlogin_handshake.h"

#include <cstdlib>

namespace net {

std::size_t RloginHandshake::Feed(const std::uint8_t* bytes, std::size_t n) {
  std::size_t i = 0;
  while (i < n && state_ == State::kReading) {
    const std::uint8_t byte = bytes[i++];
    if (byte == 0) {
      // The fourth NUL leaves field_ at 4, one past the arrays; kDone ends the loop before it can
      // be used as an index.
      if (++field_ == 4) state_ = State::kDone;
      continue;
    }
    if (field_ == 0 || lengths_[field_] >= kMaxField) {
      state_ = State::kFailed;
    } else {
      fields_[field_][lengths_[field_]++] = static_cast<char>(byte);
    }
  }
  return i;
}

std::string RloginHandshake::failure() const {
  if (state_ != State::kFailed) return "";
  if (field_ == 0) return "not an RLogin hand-shake (it must start with a NUL byte)";
  return "hand-shake string " + std::to_string(field_) + " longer than " + std::to_string(kMaxField) + " bytes";
}

std::string RloginHandshake::TerminalType() const {
  const std::string_view type = Field(3);
  return std::string(type.substr(0, type.find('/')));
}

long RloginHandshake::Speed() const {
  const std::string_view type = Field(3);
  const std::size_t slash = type.find('/');
  if (slash == std::string_view::npos) return 0;
  const std::string digits(type.substr(slash + 1));
  char* end = nullptr;
  const long speed = std::strtol(digits.c_str(), &end, 10);
  // The digits must run to the end: "xterm/38400" gives 38400, but "xterm/38400x" and "xterm/"
  // give 0.
  return !digits.empty() && *end == '\0' && speed > 0 ? speed : 0;
}

}  // namespace net
