/*
 * Turns the text of a request head into an HttpRequest, judges whether it may become a WebSocket,
 * and builds the text of the answers. RequestHeadLength finds where the head ends,
 * ParseHttpRequest splits exactly that piece, and CheckWebSocketUpgrade reads the parsed headers.
 * Parsing stores header names in lower case, and the lookups rely on it. No state is kept between
 * calls.
 */
#include "platform/lines/websocket_handshake.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <openssl/evp.h>

#include "platform/lines/web_origin.h"

namespace platform {

namespace {

// The fixed string RFC 6455 has every server append to the client's key.
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// A character's position here is its 6-bit value, which IsClientKey uses.
constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Changes ASCII letters only, whatever the locale; other bytes pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because std::equal would otherwise read past the end of a shorter
// b.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(x) == Lower(y);
         });
}

// The result is a view into the same text and lives no longer than that does.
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

// The test for empty is needed: all_of is true of no characters at all.
bool IsToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar); }

// A Sec-WebSocket-Key is the base64 of 16 bytes: 22 characters and "==".
bool IsClientKey(std::string_view key) {
  // The length goes first, so that the fixed positions read below exist.
  if (key.size() != 24 || key.substr(22) != "==") return false;
  // Once all 22 characters are known to be in the alphabet, the last find cannot miss. 22
  // characters hold 132 bits, 4 more than 16 bytes need, so the last one must have a value of 0,
  // 16, 32 or 48: A, Q, g or w.
  for (std::size_t i = 0; i < 22; ++i) {
    if (kBase64.find(key[i]) == std::string_view::npos) return false;
  }
  // The last character carries 2 bits of the 16th byte; its 4 low bits are 0.
  return kBase64.find(key[21]) % 16 == 0;
}

const char* StatusText(int status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

}  // namespace

// The comparison is exact, so a name given with a capital is not found. Of repeated headers the
// first wins.
const std::string* HttpRequest::Header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) return &value;
  }
  return nullptr;
}

// Joins the elements of every line with this name, in order, leaving out empty ones: "keep-alive,
// , Upgrade" gives "keep-alive" and "Upgrade". The views point into `headers`, so the request must
// outlive them unchanged.
std::vector<std::string_view> HttpRequest::HeaderList(std::string_view lowerName) const {
  std::vector<std::string_view> elements;
  for (const auto& [name, value] : headers) {
    if (name != lowerName) continue;
    std::string_view rest = value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      // On the last element comma is npos, and substr takes all that is left.
      const std::string_view element = Trim(rest.substr(0, comma));
      if (!element.empty()) elements.push_back(element);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return elements;
}

// Compares whole elements, so "upgrade" matches "Upgrade" but not "upgrade-insecure".
bool HttpRequest::HeaderHasToken(std::string_view lowerName, std::string_view token) const {
  for (const std::string_view element : HeaderList(lowerName)) {
    if (SameLetters(element, token)) return true;
  }
  return false;
}

std::string_view HttpRequest::Path() const {
  const std::string_view whole = target;
  // With no '?' find gives npos and the whole target is the path; "/play?x=1" gives "/play".
  return whole.substr(0, whole.find('?'));
}

std::size_t RequestHeadLength(std::string_view bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  // The 4 counts the two line ends themselves: "GET / HTTP/1.1" is 14 characters, so its head is
  // 18 long. A complete head is at least 4 long, which leaves 0 free to mean "not yet".
  return end == std::string_view::npos ? 0 : end + 4;
}

bool ParseHttpRequest(std::string_view head, HttpRequest& request) {
  // Clears what an earlier parse left. After a failure the request may be partly filled and is not
  // to be used.
  request = HttpRequest{};
  if (head.size() < 4 || head.substr(head.size() - 4) != "\r\n\r\n") return false;
  // This is also why the searches for CR LF below cannot miss, and a request without headers
  // leaves `head` empty after its first line.
  head.remove_suffix(2);  // each line now ends in CR LF, the last one too
  const std::size_t lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  head.remove_prefix(lineEnd + 2);

  // Splitting at the first and last space puts any extra space into the target, where the check
  // below refuses it: "GET /a b HTTP/1.1" yields the target "/a b". A line with a single space has
  // both at the same place.
  const std::size_t firstSpace = requestLine.find(' ');
  const std::size_t lastSpace = requestLine.rfind(' ');
  if (firstSpace == std::string_view::npos || lastSpace == firstSpace) return false;
  const std::string_view method = requestLine.substr(0, firstSpace);
  const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const std::string_view version = requestLine.substr(lastSpace + 1);
  // Only a path is taken as target; a full URL or "*" fails on its first character.
  if (!IsToken(method) || target.empty() || target.front() != '/') return false;
  if (target.find_first_of(" \t") != std::string_view::npos) return false;
  // The size is checked first so that version[7] exists. Any HTTP/1.x digit passes here; the
  // upgrade check turns 1.0 away itself.
  if (version.size() != 8 || version.substr(0, 7) != "HTTP/1." || version[7] < '0' || version[7] > '9') return false;
  request.method = method;
  request.target = target;
  request.version = version;

  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end + 2);
    const std::size_t colon = line.find(':');
    // The token check also refuses an empty name, a space before the colon ("Host : x") and a
    // continuation line, which starts with a space.
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return false;
    const std::string_view value = Trim(line.substr(colon + 1));
    if (std::any_of(value.begin(), value.end(), [](char c) {
          // Where char is signed, bytes from 0x80 up would be negative and count as control
          // characters; unsigned, they pass.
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

// An empty string means the origin is allowed.
std::string OriginRefusal(const HttpRequest& request, const std::vector<std::string>& allowedOrigins) {
  if (OriginAllowed(request.Header("origin"), request.Header("host"), allowedOrigins)) return {};
  return "this page's address is not allowed to play here";
}

UpgradeVerdict CheckWebSocketUpgrade(const HttpRequest& request, const std::vector<std::string>& allowedOrigins) {
  UpgradeVerdict verdict;
  // Every refusal goes through here, so acceptKey stays empty unless the status is 101. The first
  // check that fails decides the answer.
  const auto refuse = [&](int status, std::string reason) {
    verdict.status = status;
    verdict.reason = std::move(reason);
    return verdict;
  };
  if (request.method != "GET") return refuse(405, "a WebSocket is opened with GET");
  if (request.version == "HTTP/1.0") return refuse(400, "a WebSocket needs HTTP/1.1");
  if (!request.Header("host")) return refuse(400, "no Host header");
  if (!request.HeaderHasToken("upgrade", "websocket")) return refuse(426, "this address is a WebSocket: ask for Upgrade: websocket");
  if (!request.HeaderHasToken("connection", "upgrade")) return refuse(400, "Connection does not name Upgrade");
  const std::string* version = request.Header("sec-websocket-version");
  // 426 rather than 400, because ErrorResponse adds the supported version to a 426.
  if (!version || *version != "13") return refuse(426, "only WebSocket version 13 is spoken");
  const std::string* key = request.Header("sec-websocket-key");
  if (!key) return refuse(400, "no Sec-WebSocket-Key");
  if (!IsClientKey(*key)) return refuse(400, "Sec-WebSocket-Key is not 16 bytes in base64");
  if (std::string why = OriginRefusal(request, allowedOrigins); !why.empty()) return refuse(403, std::move(why));
  verdict.status = 101;
  verdict.acceptKey = WebSocketAcceptKey(*key);
  return verdict;
}

std::string WebSocketAcceptKey(std::string_view clientKey) {
  // SHA-1 here proves only that the server understood the request; nothing
  // relies on it for secrecy.  The digest and its base64 come from OpenSSL.
  std::string joined(clientKey);
  joined += kAcceptGuid;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(joined.data(), joined.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1) return {};
  // Base64 writes 4 characters for every 3 bytes begun, and EVP_EncodeBlock adds a zero byte,
  // hence the + 1. SHA-1's 20 bytes become 28 characters; `written` leaves the zero byte out.
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> text{};
  const int written = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(length));
  return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(written));
}

std::string UpgradeResponse(std::string_view acceptKey) {
  std::string text = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
  text += "Sec-WebSocket-Accept: ";
  text += acceptKey;
  // The blank line ends the head; whatever follows on the connection is WebSocket data.
  text += "\r\n\r\n";
  return text;
}

std::string ErrorResponse(int status, std::string_view reason) {
  // The line end is part of the body and so of Content-Length: "no such page" counts 13.
  const std::string body = std::string(reason) + "\n";
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) + "\r\n";
  if (status == 426) text += "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n";
  if (status == 429 || status == 503) text += "Retry-After: 10\r\n";
  text += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
  return text;
}

// For answers without a body, such as 204, so no Content-Length is given.
std::string EmptyResponse(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

}  // namespace platform
