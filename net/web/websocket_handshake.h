// The opening of a WebSocket: an upgrade request checked against RFC 6455
// (version, key, Origin) and answered.  Pure text in and out; the
// connection that reads and writes is platform/lines/websocket_http.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "net/web/http_request.h"

namespace net {

struct UpgradeVerdict {
  int status = 0;         // 101 to accept; otherwise the HTTP status to refuse with
  std::string reason;     // why it was refused, for the body of the answer
  std::string acceptKey;  // Sec-WebSocket-Accept, when accepted
};

// Checks an upgrade request; its Origin as web_origin.h rules with
// `allowedOrigins` (empty: the page's own only).
UpgradeVerdict CheckWebSocketUpgrade(const HttpRequest& request, const std::vector<std::string>& allowedOrigins);

// Why a page may not open the WebSocket, for the body of a 403; empty when it may.
std::string OriginRefusal(const HttpRequest& request, const std::vector<std::string>& allowedOrigins);

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string WebSocketAcceptKey(std::string_view clientKey);

// The answer that opens the WebSocket.
std::string UpgradeResponse(std::string_view acceptKey);

}  // namespace net
