/*
 * Runs a single poll loop over many browser connections until one has upgraded, then hands that
 * socket over as the caller's line and stops listening for good. A pass runs the time limits,
 * looks for an upgrade, drops what has closed, checks the timeout and only then polls. Connections
 * are counted per peer address, and the counts must change together with the connection list.
 */
#include "platform/lines/websocket_listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/lines/tcp_listen.h"

namespace platform {

namespace {

// Browsers open a few connections at once for a page's assets.
constexpr int kBacklog = 16;
constexpr std::size_t kMaxConnections = 64;

MicroTime SteadyMicros() {
  return static_cast<MicroTime>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

std::unique_ptr<WebListener> WebListener::Listen(const std::string& address, std::uint16_t port, WebSite site,
                                                 std::string& error, const LineBuffers& buffers) {
  std::uint16_t bound = 0;
  const int fd = ListenTcp(address, port, kBacklog, bound, error);
  if (fd < 0) return nullptr;
  return std::unique_ptr<WebListener>(new WebListener(fd, address, bound, std::move(site), buffers));
}

WebListener::WebListener(int listenFd, std::string address, std::uint16_t port, WebSite site,
                         const LineBuffers& buffers)
    : listenFd_(listenFd), address_(std::move(address)), port_(port), site_(std::move(site)), buffers_(buffers) {}

WebListener::~WebListener() {
  connections_.clear();
  if (listenFd_ >= 0) close(listenFd_);
}

// Takes what is queued until accept4 has nothing more or the list is full. The accepted sockets
// are non-blocking, so a slow browser cannot stall the loop.
void WebListener::AcceptAll(MicroTime now) {
  while (connections_.size() < kMaxConnections) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a browser that gave up before we looked
    std::string address = PeerAddress(fd);
    // The lookup makes a zero entry for a new address. With 16 open the next is refused uncounted,
    // so DropClosed has nothing to undo for it.
    int& count = perAddress_[address];
    if (count >= kPageConnectionsPerAddress) {
      RefuseConnection(fd, 429, "too many connections from your address");
      continue;
    }
    ++count;
    connections_.push_back({std::make_unique<WebHttpConnection>(fd, site_, now), std::move(address)});
  }
}

void WebListener::DropClosed() {
  std::erase_if(connections_, [&](const Browser& browser) {
    if (browser.http->state() != WebHttpConnection::State::kClosed) return false;
    // The entry goes with the address's last connection, which keeps the map from growing with
    // every visitor.
    if (--perAddress_[browser.address] <= 0) perAddress_.erase(browser.address);
    return true;
  });
}

std::unique_ptr<WebSocketLine> WebListener::WaitForCaller(int timeoutMs) {
  if (listenFd_ < 0) return nullptr;
  const MicroTime start = SteadyMicros();
  const MicroTime end = timeoutMs < 0 ? kNever : start + static_cast<MicroTime>(timeoutMs) * 1000;
  PollSet set;
  for (;;) {
    const MicroTime now = SteadyMicros();
    for (Browser& browser : connections_) browser.http->OnTime(now);
    for (Browser& browser : connections_) {
      if (browser.http->state() != WebHttpConnection::State::kUpgraded) continue;
      std::string early;
      // Ownership of the socket has to leave the connection before the list is cleared, which
      // destroys it.
      const int fd = browser.http->TakeSocket(early);
      // One caller per door: nobody else gets in once the call is answered.
      connections_.clear();
      perAddress_.clear();
      close(listenFd_);
      listenFd_ = -1;
      return WebSocketLine::Adopt(fd, early, buffers_);
    }
    DropClosed();
    if (now >= end) return nullptr;

    set.Clear();
    // With a full list the listening socket goes unwatched: poll would return at once, again and
    // again, for a browser that AcceptAll cannot take.
    if (connections_.size() < kMaxConnections) set.Watch(listenFd_, POLLIN, nullptr);
    MicroTime wake = end;
    for (Browser& browser : connections_) {
      browser.http->AddWatches(set);
      wake = std::min(wake, browser.http->NextDeadline());
    }
    // Rounded up, so the loop does not spin just short of the deadline: 1500 microseconds left
    // give 2 ms, none left give 1.
    const int waitMs = wake == kNever ? -1 : static_cast<int>((wake > now ? wake - now : 0) / 1000 + 1);
    const int ready = poll(set.Fds().data(), set.Fds().size(), waitMs);
    if (ready < 0 && errno != EINTR) return nullptr;
    if (ready <= 0) continue;
    for (std::size_t i = 0; i < set.Fds().size(); ++i) {
      const pollfd& watch = set.Fds()[i];
      if (!watch.revents) continue;
      if (watch.fd == listenFd_) {
        AcceptAll(now);
      } else {
        set.Owner(i)->OnReady(watch.fd, watch.revents);
      }
    }
  }
}

}  // namespace platform
