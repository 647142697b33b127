// The browsers' HTTP connections to the web listeners, before they are
// callers: page loads, and the WebSocket's upgrade, after which the
// connection is handed back to the server for the login.  Bounded in
// number, and per address, so that a flood of requests or dawdling page
// loads cannot take the server's descriptors or keep others out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/orvandiq-server/listeners.h"
#include "apps/orvandiq-server/reactor.h"
#include "platform/lines/websocket_http.h"

namespace server {

// A browser's connection whose WebSocket is open: a caller for the login.
struct UpgradedPage {
  int fd = -1;  // the caller's to own now
  const Listener* listener = nullptr;
  std::string address;  // the caller's, through a trusted proxy where there is one
  std::string early;    // what the browser sent behind its upgrade request
};

class WebPages {
 public:
  using Clock = std::chrono::steady_clock;

  WebPages(Reactor& reactor, const ServerOptions& options) : reactor_(reactor), options_(options) {}

  // A browser's new connection to `listener`, if there is room for it.
  void Take(int fd, const Listener& listener);
  // Acts on the connection's readiness; the caller, once its WebSocket is open.
  std::optional<UpgradedPage> OnReady(int fd, std::uint32_t events);
  std::optional<Clock::time_point> NextDeadline() const;
  std::vector<UpgradedPage> RunDeadlines(Clock::time_point now);
  // Every connection closed: the server takes no more callers.
  void Clear();

 private:
  struct Page {
    std::unique_ptr<platform::WebHttpConnection> http;
    const Listener* listener = nullptr;
    std::string peer;          // the connection's own address: a proxy's, or the browser's
    std::uint32_t events = 0;  // what the loop watches for it
  };

  // Acts on where a page's connection has got to.
  std::optional<UpgradedPage> Moved(int fd);
  void Forget(std::unordered_map<int, Page>::iterator page);

  Reactor& reactor_;
  const ServerOptions& options_;
  std::unordered_map<int, Page> pages_;
  std::unordered_map<std::string, int> perAddress_;
};

}  // namespace server
