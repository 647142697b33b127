/*
 * Reads the head of an HTTP/1.x request into an HttpRequest and builds complete response texts
 * that announce the connection's close. Received bytes are first measured with RequestHeadLength,
 * and exactly that many go to ParseHttpRequest, which checks the request line and each header line
 * and stores names in lower case. The lookups on HttpRequest compare names exactly, so they must
 * be asked in lower case. HeaderList and Path return views into the request's own strings, which
 * must outlive those views and stay unchanged.
 */
#include "net/web/http_request.h"

#include <algorithm>

namespace net {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// RFC 7230's token characters, which a method and a header name are made of.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// all_of is true for empty text, so emptiness is tested apart; a header line that begins with its
// colon is refused this way.
bool IsToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar); }

const char* StatusText(int status) {
  switch (status) {
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 426:
      return "Upgrade Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

}  // namespace

const std::string* HttpRequest::Header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return &value;
  }
  return nullptr;
}

std::vector<std::string_view> HttpRequest::HeaderList(std::string_view lowerName) const {
  std::vector<std::string_view> elements;
  for (const auto& [name, value] : headers) {
    if (name != lowerName) continue;
    std::string_view rest = value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      // With no comma left, substr(0, npos) takes the whole rest and the break below ends this
      // header line. The value "gzip, , br" gives "gzip" and "br".
      const std::string_view element = Trim(rest.substr(0, comma));
      if (!element.empty()) elements.push_back(element);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return elements;
}

bool HttpRequest::HeaderHasToken(std::string_view lowerName, std::string_view token) const {
  for (const std::string_view element : HeaderList(lowerName)) {
    if (SameLetters(element, token)) return true;
  }
  return false;
}

std::string_view HttpRequest::Path() const {
  // Going through a view makes substr return a view into target; substr on the std::string itself
  // would make a temporary that dies on return.
  const std::string_view whole = target;
  return whole.substr(0, whole.find('?'));
}

std::size_t RequestHeadLength(std::string_view bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  // For "GET / HTTP/1.1" and its blank line the match is at 14, so the length is 18. A complete
  // head has at least 4 bytes, which leaves 0 free to mean incomplete.
  return end == std::string_view::npos ? 0 : end + 4;
}

bool ParseHttpRequest(std::string_view head, HttpRequest& request) {
  // Clearing first keeps an earlier request's headers out. After a failure further down, request
  // may still hold the parts read so far.
  request = HttpRequest{};
  if (head.size() < 4 || head.substr(head.size() - 4) != "\r\n\r\n") return false;
  head.remove_suffix(2);  // each line now ends in CR LF, the last one too
  const std::size_t lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  head.remove_prefix(lineEnd + 2);

  const std::size_t firstSpace = requestLine.find(' ');
  const std::size_t lastSpace = requestLine.rfind(' ');
  // Equal positions mean a single space, so either the target or the version is absent.
  if (firstSpace == std::string_view::npos || lastSpace == firstSpace) return false;
  const std::string_view method = requestLine.substr(0, firstSpace);
  const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const std::string_view version = requestLine.substr(lastSpace + 1);
  if (!IsToken(method) || target.empty() || target.front() != '/') return false;
  // The target spans from the first space to the last, so "GET /a b HTTP/1.1" yields "/a b" and is
  // refused here.
  if (target.find_first_of(" \t") != std::string_view::npos) return false;
  if (version.size() != 8 || version.substr(0, 7) != "HTTP/1." || version[7] < '0' || version[7] > '9') return false;
  request.method = method;
  request.target = target;
  request.version = version;

  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end + 2);
    const std::size_t colon = line.find(':');
    // The name must be a token right up to the colon, so "Host : x" and a continuation line that
    // starts with a space both fail. An empty line inside the head fails too, having no colon.
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return false;
    const std::string_view value = Trim(line.substr(colon + 1));
    if (std::any_of(value.begin(), value.end(), [](char c) {
          // Where char is signed, bytes from 0x80 up are negative and would pass for control
          // characters; the cast lets them through. A lone CR or LF within a value is refused.
          const auto u = static_cast<unsigned char>(c);
          return (u < 0x20 && c != '\t') || u == 0x7F;
        })) {
      return false;
    }
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), Lower);
    request.headers.emplace_back(std::move(name), std::string(value));
  }
  return true;
}

std::string ErrorResponse(int status, std::string_view reason) {
  const std::string body = std::string(reason) + "\n";
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) + "\r\n";
  // A 426 answer has to name the protocol to switch to.
  if (status == 426) text += "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n";
  if (status == 429 || status == 503) text += "Retry-After: 10\r\n";
  // The length counts the newline added to reason: "Full" gives 5.
  text += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
  return text;
}

// No Content-Length is sent, which suits a status defined to have no body, such as 204.
std::string EmptyResponse(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

}  // namespace net
