#include "apps/orvandiq-server/web_pages.h"

#include <poll.h>
#include <sys/epoll.h>

#include <algorithm>

#include "apps/orvandiq-server/listen_socket.h"
#include "apps/orvandiq-server/proxy_address.h"
#include "platform/pc/journal.h"

namespace server {

namespace {

// Page loads open a few connections at once; more than this many at a time
// are refused, so a flood of requests cannot take the server's descriptors.
constexpr std::size_t kMaxPagesPerNode = 4;
constexpr std::size_t kMinPages = 64;

platform::MicroTime SteadyMicros(WebPages::Clock::time_point when) {
  return static_cast<platform::MicroTime>(
      std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count());
}

}  // namespace

void WebPages::Take(int fd, const Listener& listener) {
  // A browser asks for the page before it opens the WebSocket; it is a
  // caller only once it has.  Until then no address may hold more than a few
  // places, so idle or dawdling connections from one address keep nobody
  // else out; a trusted proxy speaks for many and is bounded by the pool alone.
  std::string peer = PeerAddress(fd);
  const std::size_t maxPages = std::max(kMinPages, kMaxPagesPerNode * static_cast<std::size_t>(options_.nodes));
  if (pages_.size() >= maxPages) {
    platform::RefuseConnection(fd, 503, "the server has no room just now, please try again shortly");
    platform::JournalLine("refused: web from " + peer + ": all " + std::to_string(maxPages) +
                          " places for page loads are taken");
    return;
  }
  const bool counted = options_.perAddress > 0 && !IsTrustedProxy(peer, options_.trustedProxies);
  const auto loading = perAddress_.find(peer);
  const int already = loading == perAddress_.end() ? 0 : loading->second;
  if (counted && already >= platform::kPageConnectionsPerAddress) {
    platform::RefuseConnection(fd, 429, "too many connections from your address");
    platform::JournalLine("refused: web from " + peer + ": " + std::to_string(already) +
                          " page connections from the address already");
    return;
  }
  if (!reactor_.Watch(fd, Handler::kPage, EPOLLIN)) {
    platform::RefuseConnection(fd, 503, "the server has no room just now, please try again shortly");
    return;
  }
  if (counted) ++perAddress_[peer];
  Page& page = pages_[fd];
  page.http = std::make_unique<platform::WebHttpConnection>(fd, listener.site, SteadyMicros(Clock::now()));
  page.listener = &listener;
  page.peer = std::move(peer);
  page.events = EPOLLIN;
}

void WebPages::Forget(std::unordered_map<int, Page>::iterator page) {
  const auto counted = perAddress_.find(page->second.peer);
  if (counted != perAddress_.end() && --counted->second <= 0) perAddress_.erase(counted);
  pages_.erase(page);
}

std::optional<UpgradedPage> WebPages::OnReady(int fd, std::uint32_t events) {
  const auto found = pages_.find(fd);
  if (found == pages_.end()) return std::nullopt;
  short revents = 0;
  if (events & EPOLLIN) revents |= POLLIN;
  if (events & EPOLLOUT) revents |= POLLOUT;
  if (events & EPOLLHUP) revents |= POLLHUP;
  if (events & EPOLLERR) revents |= POLLERR;
  found->second.http->OnTime(SteadyMicros(Clock::now()));
  if (found->second.http->state() != platform::WebHttpConnection::State::kClosed) {
    found->second.http->OnReady(fd, revents);
  }
  return Moved(fd);
}

std::optional<UpgradedPage> WebPages::Moved(int fd) {
  const auto found = pages_.find(fd);
  Page& page = found->second;
  switch (page.http->state()) {
    case platform::WebHttpConnection::State::kReading:
    case platform::WebHttpConnection::State::kAnswering: {
      const std::uint32_t events = (page.http->WantedEvents() & POLLIN) ? EPOLLIN : EPOLLOUT;
      if (events == page.events) return std::nullopt;
      if (reactor_.Change(fd, Handler::kPage, events)) {
        page.events = events;
      } else {
        Forget(found);  // its connection closes its socket with it
      }
      return std::nullopt;
    }
    case platform::WebHttpConnection::State::kClosed:
      // The connection has closed its socket, which leaves epoll with it.
      if (page.http->status() == 403) {
        const std::string* origin = page.http->request().Header("origin");
        platform::JournalLine(
            "refused: web from " + CallerAddress(page.peer, page.http->request(), options_.trustedProxies) +
            ": the page at " + (origin ? *origin : std::string("?")) + " may not open the WebSocket here");
      }
      Forget(found);
      return std::nullopt;
    case platform::WebHttpConnection::State::kUpgraded: {
      reactor_.Forget(fd);
      UpgradedPage upgraded;
      upgraded.fd = fd;
      page.http->TakeSocket(upgraded.early);
      upgraded.listener = page.listener;
      upgraded.address = CallerAddress(page.peer, page.http->request(), options_.trustedProxies);
      platform::JournalLine("connect: web from " + upgraded.address +
                            (upgraded.address == page.peer ? "" : " (through the proxy " + page.peer + ")"));
      Forget(found);
      return upgraded;
    }
  }
  return std::nullopt;
}

std::optional<WebPages::Clock::time_point> WebPages::NextDeadline() const {
  std::optional<Clock::time_point> next;
  for (const auto& [fd, page] : pages_) {
    const platform::MicroTime due = page.http->NextDeadline();
    if (due == platform::kNever) continue;
    const Clock::time_point when{std::chrono::microseconds(due)};
    if (!next || when < *next) next = when;
  }
  return next;
}

std::vector<UpgradedPage> WebPages::RunDeadlines(Clock::time_point now) {
  std::vector<int> due;
  for (const auto& [fd, page] : pages_) {
    if (page.http->NextDeadline() <= SteadyMicros(now)) due.push_back(fd);
  }
  std::vector<UpgradedPage> upgraded;
  for (const int fd : due) {
    pages_.at(fd).http->OnTime(SteadyMicros(now));
    if (std::optional<UpgradedPage> caller = Moved(fd)) upgraded.push_back(std::move(*caller));
  }
  return upgraded;
}

void WebPages::Clear() {
  pages_.clear();  // their sockets close with them; a page has nobody to serve
  perAddress_.clear();
}

}  // namespace server
