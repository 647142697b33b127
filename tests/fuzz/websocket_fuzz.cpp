// The web listener's readers on any bytes: the request head parser, the
// upgrade check under both Origin rules, the answer to a page file (its
// Accept-Encoding and If-None-Match), the origin's normal form and the
// caller's address behind a trusted proxy, the frame reader and the stream
// of keys fed in pieces of every size.  None may crash; an origin's normal
// form is its own normal form; the caller behind a proxy is always an
// address; the frame reader must stop at the first fault
// and stay stopped and never hand out more message bytes than it was given or
// than its bound; the stream never gives more keys than MaxKeys, nor
// more answers than MaxReply.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "apps/orvandiq-server/proxy_address.h"
#include "net/web/web_asset.h"
#include "net/web/web_origin.h"
#include "net/web/websocket_codec.h"
#include "net/web/websocket_handshake.h"
#include "net/web/websocket_stream.h"

namespace {

struct CountingSink : net::WebSocketFrameSink {
  std::size_t messageBytes = 0;
  std::size_t currentMessage = 0;
  std::size_t bound = 0;
  bool closed = false;
  void MessageData(bool, const std::uint8_t*, std::size_t n, bool last) override {
    if (closed) std::abort();
    messageBytes += n;
    currentMessage += n;
    if (currentMessage > bound) std::abort();
    if (last) currentMessage = 0;
  }
  void Ping(std::string_view payload) override {
    if (payload.size() > net::kMaxControlPayload) std::abort();
  }
  void Pong(std::string_view payload) override { Ping(payload); }
  void Close(std::uint16_t, std::string_view) override {
    if (closed) std::abort();
    closed = true;
  }
};

struct CountingBytes : net::ByteSink {
  std::size_t count = 0;
  void Put(std::uint8_t) override { ++count; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::size_t head = net::RequestHeadLength(text)) {
    net::HttpRequest request;
    if (net::ParseHttpRequest(text.substr(0, head), request)) {
      static const std::vector<std::string> listed = {"http://a"};
      for (const std::vector<std::string>* origins : {&listed, static_cast<const std::vector<std::string>*>(nullptr)}) {
        const net::UpgradeVerdict verdict =
            net::CheckWebSocketUpgrade(request, origins ? *origins : std::vector<std::string>{});
        if (verdict.status == 101 && verdict.acceptKey.size() != 28) std::abort();
      }
      (void)request.Path();
      const net::WebAsset asset{"/", "text/html", "the page", "packed", "0123456789abcdef", true};
      const net::AssetAnswer answer = net::AnswerAsset(asset, request);
      if ((answer.status != 200 && answer.status != 304) || (answer.status == 304 && !answer.body.empty())) {
        std::abort();
      }
      if (const std::string* origin = request.Header("origin")) {
        const std::string normal = net::NormalisedOrigin(*origin);
        if (!normal.empty() && net::NormalisedOrigin(normal) != normal) std::abort();
      }
      static const std::vector<std::string> proxies = {"127.0.0.1", "::1"};
      const std::string caller = server::CallerAddress("127.0.0.1", request, proxies);
      if (server::NormalisedAddress(caller) != caller) std::abort();
    }
  }

  // The first byte chooses the size of the pieces and the bound.
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  CountingSink sink;
  sink.bound = 64 + data[0] * 8u;
  net::WebSocketFrameReader reader(sink.bound);
  std::uint16_t fault = 0;
  for (std::size_t at = 1; at < size; at += piece) {
    const std::size_t n = at + piece <= size ? piece : size - at;
    reader.Read(data + at, n, sink);
    if (fault != 0 && reader.Fault() != fault) std::abort();
    fault = reader.Fault();
  }
  if (sink.messageBytes > size) std::abort();
  if (reader.Closed() != sink.closed) std::abort();

  net::WebSocketStream stream;
  for (std::size_t at = 1; at < size; at += piece) {
    const std::size_t n = at + piece <= size ? piece : size - at;
    CountingBytes keys;
    CountingBytes reply;
    stream.Decode(data + at, n, keys, reply);
    if (keys.count > net::WebSocketStream::MaxKeys(n) || reply.count > net::WebSocketStream::MaxReply(n)) {
      fprintf(stderr, "n=%zu keys=%zu reply=%zu\n", n, keys.count, reply.count);
      std::abort();
    }
  }
  return 0;
}
