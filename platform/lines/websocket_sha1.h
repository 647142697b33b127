// SHA-1, for the one thing a WebSocket hand-shake needs it for: the
// Sec-WebSocket-Accept answer.  It proves only that the server understood the
// request; nothing here relies on SHA-1 for secrecy.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

std::array<std::uint8_t, 20> WebSocketSha1(std::string_view message);

}  // namespace platform
