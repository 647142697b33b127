/*
 * Serves one HTTP request on a browser's connection: it reads the head, answers with a page, an
 * error or a WebSocket upgrade, and then closes or hands the socket on. state_ goes from kReading
 * to kAnswering and ends in kClosed or kUpgraded; a lost connection or a missed deadline can end
 * it sooner. OnReady drives the reading and writing, and OnTime supplies the clock and enforces
 * the deadlines. After an upgrade the owner collects the socket with TakeSocket.
 */
#include "platform/lines/websocket_http.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "net/web/websocket_handshake.h"

namespace platform {

// Takes over fd and closes it in every case. Neither the send nor the reads wait, so a slow
// browser cannot hold up the caller.
void RefuseConnection(int fd, int status, std::string_view reason) {
  const std::string answer = net::ErrorResponse(status, reason);
  const ssize_t sent = send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  static_cast<void>(sent);  // a browser that cannot take even this much is closed all the same
  shutdown(fd, SHUT_WR);
  // What the browser has sent already is taken first: closing on unread
  // bytes would reset the connection and lose the answer.
  char unread[4096];
  // At most four reads, 16384 bytes, so a browser that keeps sending cannot keep this going.
  for (int i = 0; i < 4 && recv(fd, unread, sizeof unread, MSG_DONTWAIT) > 0; ++i) {
  }
  close(fd);
}

WebHttpConnection::WebHttpConnection(int fd, const WebSite& site, MicroTime now)
    : fd_(fd), site_(site), now_(now), deadline_(now + site.requestLimit) {}

WebHttpConnection::~WebHttpConnection() { CloseSocket(); }

void WebHttpConnection::CloseSocket() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

// Works once, after the upgrade answer has gone out whole. From then on the socket is the
// caller's, and fd_ at -1 keeps the destructor off it. `early` gets the bytes that came behind the
// request head.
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
  // Kept for AnswerWith, which counts the answer's deadline from it; a 408 thus gets the full
  // answerLimit to go out.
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
  char buffer[net::kMaxRequestHead];
  for (;;) {
    // in_ never grows past the limit, nor a read past the buffer. A head of exactly 8192 bytes is
    // still answered, since its end is looked for before the next round finds no room.
    const std::size_t room = net::kMaxRequestHead - in_.size();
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
    if (const std::size_t length = net::RequestHeadLength(in_)) {
      Answer(length);
      return;
    }
  }
}

void WebHttpConnection::Answer(std::size_t headLength) {
  if (!net::ParseHttpRequest(std::string_view(in_).substr(0, headLength), request_)) {
    Refuse(400, "not an HTTP/1.1 request");
    return;
  }
  // A POST to the endpoint only asks whether this origin would be let in: 204 for yes, 403 with
  // the reason for no.
  if (request_.Path() == site_.endpoint && request_.method == "POST") {
    const std::string refusal = net::OriginRefusal(request_, site_.origins);
    if (!refusal.empty()) {
      Refuse(403, refusal);
    } else {
      AnswerWith(204, net::EmptyResponse(204));
    }
    return;
  }
  if (request_.Path() == site_.endpoint) {
    const net::UpgradeVerdict verdict = net::CheckWebSocketUpgrade(request_, site_.origins);
    if (verdict.status != 101) {
      Refuse(verdict.status, verdict.reason);
      return;
    }
    upgrade_ = true;
    // Must be copied before AnswerWith, which clears in_.
    early_ = in_.substr(headLength);
    AnswerWith(101, net::UpgradeResponse(verdict.acceptKey));
    return;
  }
  if (request_.method != "GET" && request_.method != "HEAD") {
    Refuse(405, "only GET is served here");
    return;
  }
  for (const net::WebAsset& asset : site_.assets) {
    if (asset.path != request_.Path()) continue;
    net::AssetAnswer answer = net::AnswerAsset(asset, request_);
    AnswerWith(answer.status, std::move(answer.head), answer.body);
    return;
  }
  Refuse(404, "no such page");
}

void WebHttpConnection::AnswerWith(int status, std::string head, std::string_view body) {
  status_ = status;
  head_ = std::move(head);
  body_ = body;
  in_.clear();
  state_ = State::kAnswering;
  deadline_ = now_ + site_.answerLimit;
  // Tries to send at once, without waiting for a poll, so the state may already be final when this
  // returns.
  WriteAnswer();
}

void WebHttpConnection::Refuse(int status, std::string_view reason) {
  // Otherwise WriteAnswer would keep the socket open as upgraded after an error.
  upgrade_ = false;
  AnswerWith(status, net::ErrorResponse(status, reason));
}

void WebHttpConnection::WriteAnswer() {
  // sent_ counts through head and body as one run. With a head of 100 bytes, a body of 50 and
  // sent_ at 120, the next send starts at byte 20 of the body with 30 to go.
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
    // The socket is full; sent_ keeps the place until POLLOUT brings OnReady back here.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    state_ = State::kClosed;  // the browser went away
    CloseSocket();
    return;
  }
  if (upgrade_) {
    // The socket stays open, waiting for TakeSocket.
    state_ = State::kUpgraded;
    return;
  }
  // Everything but an upgrade ends with its answer.
  shutdown(fd_, SHUT_WR);
  state_ = State::kClosed;
  CloseSocket();
}

}  // namespace platform
