// What a caller is told as the server ends the call: the words, and for a
// browser the WebSocket's close, whose code the page shows as the ending.
#pragma once

#include <cstdint>
#include <string_view>

#include "net/web/websocket_codec.h"

namespace server {

struct Farewell {
  std::string_view words;
  std::uint16_t code = net::websocket_close::kNormal;
  std::string_view reason;
};

inline constexpr Farewell kLeft{};
inline constexpr Farewell kBusy{"All lines are busy, please call again later.\r\n",
                                net::websocket_close::kTryAgainLater, "all lines are busy"};
inline constexpr Farewell kTooMany{"Too many connections from your address, please call again later.\r\n",
                                   net::websocket_close::kTooManyFromAddress, "too many connections from your address"};
inline constexpr Farewell kTimedOut{"\r\nGoodbye\r\n", net::websocket_close::kNoName, "no name was given in time"};
inline constexpr Farewell kStopping{"\r\nThe server is stopping.  Goodbye\r\n", net::websocket_close::kGoingAway,
                                    "the server is stopping"};
inline constexpr Farewell kFault{"\r\nThe server cannot take the call just now.\r\n",
                                 net::websocket_close::kTryAgainLater, "the server cannot take the call"};

}  // namespace server
