// A web listener for one caller, as the PC front end's web: port: it serves
// the page to every browser that asks and takes the first one that opens the
// WebSocket as the caller (the modem answers), then stops listening, so
// nobody else comes in on the same door.
//
// It listens on the loopback address unless told otherwise: listening on
// every interface ("0.0.0.0" or "::") is the sysop's explicit choice.  No
// address has more than kPageConnectionsPerAddress connections at once, so
// idle connections from one address cannot keep another's browser out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/lines/fd_line.h"
#include "platform/lines/websocket_http.h"
#include "platform/lines/websocket_line.h"

namespace platform {

class WebListener {
 public:
  static constexpr const char* kDefaultAddress = "127.0.0.1";

  static std::unique_ptr<WebListener> Listen(const std::string& address, std::uint16_t port, WebSite site,
                                             std::string& error, const LineBuffers& buffers = {});
  ~WebListener();
  WebListener(const WebListener&) = delete;
  WebListener& operator=(const WebListener&) = delete;

  std::uint16_t LocalPort() const { return port_; }
  const std::string& ListenAddress() const { return address_; }
  bool Listening() const { return listenFd_ >= 0; }

  // Serves the page until a caller opens the WebSocket or `timeoutMs` passes
  // (-1: no limit).  The caller's line, or nullptr.
  std::unique_ptr<WebSocketLine> WaitForCaller(int timeoutMs);

 private:
  WebListener(int listenFd, std::string address, std::uint16_t port, WebSite site, const LineBuffers& buffers);
  void AcceptAll(MicroTime now);
  // Forgets the connections that have closed, and their addresses' counts.
  void DropClosed();

  struct Browser {
    std::unique_ptr<WebHttpConnection> http;
    std::string address;
  };

  int listenFd_;
  std::string address_;
  std::uint16_t port_;
  WebSite site_;
  LineBuffers buffers_;
  std::vector<Browser> connections_;
  std::unordered_map<std::string, int> perAddress_;
};

}  // namespace platform
