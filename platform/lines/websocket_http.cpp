#include "platform/lines/websocket_http.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/lines/websocket_handshake.h"

namespace platform {

WebHttpConnection::WebHttpConnection(int fd, const WebSite& site, MicroTime now)
    : fd_(fd), site_(site), now_(now), deadline_(now + site.requestLimit) {}

WebHttpConnection::~WebHttpConnection() { CloseSocket(); }

void WebHttpConnection::CloseSocket() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

int WebHttpConnection::TakeSocket(std::string& early) {
  if (state_ != State::kUpgraded) return -1;
  early = std::move(early_);
  const int fd = fd_;
  fd_ = -1;
  state_ = State::kClosed;
  return fd;
}

short WebHttpConnection::WantedEvents() const {
  if (state_ == State::kReading) return POLLIN;
  if (state_ == State::kAnswering) return POLLOUT;
  return 0;
}

void WebHttpConnection::AddWatches(PollSet& set) {
  if (const short events = WantedEvents()) set.Watch(fd_, events, this);
}

void WebHttpConnection::OnReady(int, short revents) {
  if (state_ == State::kReading && (revents & (POLLIN | POLLHUP | POLLERR))) ReadRequest();
  if (state_ == State::kAnswering && (revents & (POLLOUT | POLLHUP | POLLERR))) WriteAnswer();
}

void WebHttpConnection::OnTime(MicroTime now) {
  now_ = now;
  if (now < deadline_) return;
  if (state_ == State::kReading) {
    Refuse(408, "the request took too long");
  } else if (state_ == State::kAnswering) {
    state_ = State::kClosed;  // a reader that takes nothing is let go
    CloseSocket();
  }
}

void WebHttpConnection::ReadRequest() {
  char buffer[kMaxRequestHead];
  for (;;) {
    const std::size_t room = kMaxRequestHead - in_.size();
    if (room == 0) {
      Refuse(431, "the request head is too long");
      return;
    }
    const ssize_t n = recv(fd_, buffer, room, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {  // the browser went away before it finished asking
      state_ = State::kClosed;
      CloseSocket();
      return;
    }
    in_.append(buffer, static_cast<std::size_t>(n));
    if (const std::size_t length = RequestHeadLength(in_)) {
      Answer(length);
      return;
    }
  }
}

void WebHttpConnection::Answer(std::size_t headLength) {
  HttpRequest request;
  if (!ParseHttpRequest(std::string_view(in_).substr(0, headLength), request)) {
    Refuse(400, "not an HTTP/1.1 request");
    return;
  }
  if (request.Path() == site_.endpoint) {
    const UpgradeVerdict verdict = CheckWebSocketUpgrade(request, site_.origin);
    if (verdict.status != 101) {
      Refuse(verdict.status, verdict.reason);
      return;
    }
    status_ = 101;
    upgrade_ = true;
    early_ = in_.substr(headLength);
    head_ = UpgradeResponse(verdict.acceptKey);
  } else {
    if (request.method != "GET" && request.method != "HEAD") {
      Refuse(405, "only GET is served here");
      return;
    }
    const WebAsset* found = nullptr;
    for (const WebAsset& asset : site_.assets) {
      if (asset.path == request.Path()) found = &asset;
    }
    if (!found) {
      Refuse(404, "no such page");
      return;
    }
    status_ = 200;
    head_ = ContentResponseHead(found->contentType, found->body.size());
    if (request.method == "GET") body_ = found->body;
  }
  in_.clear();
  state_ = State::kAnswering;
  deadline_ = now_ + site_.answerLimit;
  WriteAnswer();
}

void WebHttpConnection::Refuse(int status, std::string_view reason) {
  status_ = status;
  head_ = ErrorResponse(status, reason);
  body_ = {};
  upgrade_ = false;
  in_.clear();
  state_ = State::kAnswering;
  deadline_ = now_ + site_.answerLimit;
  WriteAnswer();
}

void WebHttpConnection::WriteAnswer() {
  while (sent_ < head_.size() + body_.size()) {
    const bool inHead = sent_ < head_.size();
    const char* from = inHead ? head_.data() + sent_ : body_.data() + (sent_ - head_.size());
    const std::size_t length = inHead ? head_.size() - sent_ : body_.size() - (sent_ - head_.size());
    const ssize_t n = send(fd_, from, length, MSG_NOSIGNAL);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    state_ = State::kClosed;  // the browser went away
    CloseSocket();
    return;
  }
  if (upgrade_) {
    state_ = State::kUpgraded;
    return;
  }
  // Everything but an upgrade ends with its answer.
  shutdown(fd_, SHUT_WR);
  state_ = State::kClosed;
  CloseSocket();
}

}  // namespace platform
