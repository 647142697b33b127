/*
 * Decides whether an HTTP request may become a WebSocket and builds the answer that makes it one.
 * CheckWebSocketUpgrade runs its checks in order and returns at the first that fails, with a
 * status and a reason. The Origin is judged last, through OriginRefusal, and only then is the
 * accept key computed. UpgradeResponse takes that key and gives the text to send.
 */
#include "net/web/websocket_handshake.h"

#include <array>
#include <cstdint>

#include <openssl/evp.h>

#include "net/web/web_origin.h"

namespace net {

namespace {

constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A Sec-WebSocket-Key is the base64 of 16 bytes: 22 characters and "==".
bool IsClientKey(std::string_view key) {
  // The size is tested first, since substr(22) throws on a shorter key.
  if (key.size() != 24 || key.substr(22) != "==") return false;
  for (std::size_t i = 0; i < 22; ++i) {
    // 21 characters carry 126 of the 128 bits, so the 22nd has 2 left to carry and can only be A,
    // Q, g or w (0, 16, 32 or 48 in the alphabet).
    if (kBase64.find(key[i]) == std::string_view::npos) return false;
  }
  // The last character carries 2 bits of the 16th byte; its 4 low bits are 0.
  return kBase64.find(key[21]) % 16 == 0;
}

}  // namespace

std::string OriginRefusal(const HttpRequest& request, const std::vector<std::string>& allowedOrigins) {
  if (OriginAllowed(request.Header("origin"), request.Header("host"), allowedOrigins)) return {};
  return "this page's address is not allowed to play here";
}

UpgradeVerdict CheckWebSocketUpgrade(const HttpRequest& request, const std::vector<std::string>& allowedOrigins) {
  UpgradeVerdict verdict;
  const auto refuse = [&](int status, std::string reason) {
    verdict.status = status;
    verdict.reason = std::move(reason);
    return verdict;
  };
  if (request.method != "GET") return refuse(405, "a WebSocket is opened with GET");
  if (request.version == "HTTP/1.0") return refuse(400, "a WebSocket needs HTTP/1.1");
  if (!request.Header("host")) return refuse(400, "no Host header");
  if (!request.HeaderHasToken("upgrade", "websocket"))
    return refuse(426, "this address is a WebSocket: ask for Upgrade: websocket");
  // Looked up as a token because Connection may be a list, such as "keep-alive, Upgrade".
  if (!request.HeaderHasToken("connection", "upgrade")) return refuse(400, "Connection does not name Upgrade");
  const std::string* version = request.Header("sec-websocket-version");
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
  // RFC 6455 fixes this string, and the client computes the same digest to compare.
  joined += kAcceptGuid;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(joined.data(), joined.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1) return {};
  // EVP_EncodeBlock also writes a closing NUL, hence the + 1, but leaves it out of the size it
  // returns. A SHA-1 digest of 20 bytes gives 28 characters.
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> text{};
  const int written = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(length));
  return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(written));
}

std::string UpgradeResponse(std::string_view acceptKey) {
  std::string text = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
  text += "Sec-WebSocket-Accept: ";
  text += acceptKey;
  // The empty line ends the headers; whatever follows it on the connection is frames.
  text += "\r\n\r\n";
  return text;
}

}  // namespace net
