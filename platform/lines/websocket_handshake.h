// The HTTP side of a WebSocket: reading a request head, checking an upgrade
// request against RFC 6455 (version, key, Origin) and writing the answers.
// Pure text in and out; the connection that reads and writes is
// websocket_http.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A request head longer than this is refused (431) before it is read whole.
inline constexpr std::size_t kMaxRequestHead = 8192;

struct HttpRequest {
  std::string method;
  std::string target;   // the path as written, query included
  std::string version;  // "HTTP/1.1"
  // Header names in lower case, values with the spaces around them taken off,
  // in the order given.
  std::vector<std::pair<std::string, std::string>> headers;

  // The first value of a header, or nullptr.
  const std::string* Header(std::string_view lowerName) const;
  // True when a comma-separated header (Connection, Upgrade) lists `token`,
  // letter case aside, in any of its lines.
  bool HeaderHasToken(std::string_view lowerName, std::string_view token) const;
  // The path without the query.
  std::string_view Path() const;
};

// The length of the request head at the front of `bytes`, through the blank
// line that ends it; 0 while it has not all arrived.
std::size_t RequestHeadLength(std::string_view bytes);

// Reads a request head (as RequestHeadLength measured it).  False when it is
// not a well-formed HTTP/1.x request.
bool ParseHttpRequest(std::string_view head, HttpRequest& request);

struct UpgradeVerdict {
  int status = 0;        // 101 to accept; otherwise the HTTP status to refuse with
  std::string reason;    // why it was refused, for the body of the answer
  std::string acceptKey; // Sec-WebSocket-Accept, when accepted
};

// Checks an upgrade request.  `allowedOrigin` empty takes any Origin (or
// none); otherwise the Origin header must be exactly that.
UpgradeVerdict CheckWebSocketUpgrade(const HttpRequest& request, std::string_view allowedOrigin);

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string WebSocketAcceptKey(std::string_view clientKey);

// The answers.  Every answer but the upgrade closes the connection after it.
std::string UpgradeResponse(std::string_view acceptKey);
std::string ErrorResponse(int status, std::string_view reason);
// The head of a 200 answer with a body of `length` bytes (HEAD requests get
// the head alone).
std::string ContentResponseHead(std::string_view contentType, std::size_t length);

}  // namespace platform
