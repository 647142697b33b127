// An HTTP/1.x request head as a browser sends it, read, and the plain
// answers that close the connection after them.  Pure text in and out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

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
  // The elements of a comma-separated header (Connection, Accept-Encoding,
  // X-Forwarded-For), its lines taken in order, spaces around each taken
  // off, empty ones left out.
  std::vector<std::string_view> HeaderList(std::string_view lowerName) const;
  // True when a comma-separated header lists `token`, letter case aside.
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

// The answers that close the connection after them: a refusal with `reason`
// as its text (429 and 503 say when to try again), and one without a body (204).
std::string ErrorResponse(int status, std::string_view reason);
std::string EmptyResponse(int status);

}  // namespace net
