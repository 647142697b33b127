#include "net/rlogin/rlogin_handshake.h"

#include <cstdlib>

namespace net {

std::size_t RloginHandshake::Feed(const std::uint8_t* bytes, std::size_t n) {
  std::size_t i = 0;
  while (i < n && state_ == State::kReading) {
    const std::uint8_t byte = bytes[i++];
    if (byte == 0) {
      if (++field_ == 4) state_ = State::kDone;
      continue;
    }
    if (field_ == 0) {
      state_ = State::kFailed;
      failure_ = "not an RLogin hand-shake (it must start with a NUL byte)";
    } else if (fields_[field_].size() >= kMaxField) {
      state_ = State::kFailed;
      failure_ = "hand-shake string " + std::to_string(field_) + " longer than " + std::to_string(kMaxField) +
                 " bytes";
    } else {
      fields_[field_].push_back(static_cast<char>(byte));
    }
  }
  return i;
}

std::string RloginHandshake::TerminalType() const { return fields_[3].substr(0, fields_[3].find('/')); }

long RloginHandshake::Speed() const {
  const std::size_t slash = fields_[3].find('/');
  if (slash == std::string::npos) return 0;
  const std::string digits = fields_[3].substr(slash + 1);
  char* end = nullptr;
  const long speed = std::strtol(digits.c_str(), &end, 10);
  return !digits.empty() && *end == '\0' && speed > 0 ? speed : 0;
}

}  // namespace net
