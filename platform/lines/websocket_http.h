// One browser's HTTP connection to the web listener, before it is a caller:
// its request is read (a bounded head, within a short time limit, so an idle
// or dawdling connection holds its place only briefly) and answered.  The
// page and its assets are served from a table (web_asset.h) and the
// connection closes; an upgrade request on the WebSocket endpoint is checked
// and, when it passes, answered with 101, after which the socket is taken to
// become the caller's WebSocketLine.  A POST on the endpoint is how the page
// asks, when its WebSocket did not open, whether it is let in at all: 204, or
// the 403 the upgrade got.  Anything else gets its HTTP status and is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/web/web_asset.h"
#include "net/web/websocket_handshake.h"
#include "platform/hw/event_source.h"

namespace platform {

struct WebSite {
  std::vector<net::WebAsset> assets;
  std::string endpoint = "/ws";  // where the WebSocket is opened
  // The pages allowed to open it, as web_origin.h normalises them; empty:
  // the page's own only.
  std::vector<std::string> origins;
  MicroTime requestLimit = 5 * kMicrosPerSecond;  // for the request head to arrive
  MicroTime answerLimit = 60 * kMicrosPerSecond;  // for the answer to be taken
};

// Connections at once from one address before their upgrade: a browser opens
// six at most for a page's files, so this lets a few players behind one
// address load the page together and no address hold many places.
inline constexpr int kPageConnectionsPerAddress = 16;

// Answers a connection the listener will not take (429 too many from the
// address, 503 no room) at once, as far as the socket takes it, and closes it.
void RefuseConnection(int fd, int status, std::string_view reason);

class WebHttpConnection final : public EventSource {
 public:
  enum class State { kReading, kAnswering, kUpgraded, kClosed };

  // Takes an accepted socket; `now` is the loop's time, in which the limits run.
  WebHttpConnection(int fd, const WebSite& site, MicroTime now);
  ~WebHttpConnection() override;
  WebHttpConnection(const WebHttpConnection&) = delete;
  WebHttpConnection& operator=(const WebHttpConnection&) = delete;

  State state() const { return state_; }
  // The status answered (0 before the request is read).
  int status() const { return status_; }
  // The request, once read whole (for an upgrade: its headers name the
  // caller's address behind a proxy, and the page it came from).
  const net::HttpRequest& request() const { return request_; }
  // After kUpgraded: the socket, for a WebSocketLine, and what the caller
  // sent after its request.  The connection no longer owns the socket.
  int TakeSocket(std::string& early);
  // What the connection waits for on its socket now (POLLIN, POLLOUT or 0),
  // for a loop that watches descriptors itself.
  short WantedEvents() const;

  void AddWatches(PollSet& set) override;
  void OnReady(int fd, short revents) override;
  MicroTime NextDeadline() override {
    return state_ == State::kReading || state_ == State::kAnswering ? deadline_ : kNever;
  }
  void OnTime(MicroTime now) override;

 private:
  void ReadRequest();
  // Chooses the answer to the complete request head at the front of `in_`.
  void Answer(std::size_t headLength);
  void AnswerWith(int status, std::string head, std::string_view body = {});
  void Refuse(int status, std::string_view reason);
  void WriteAnswer();
  void CloseSocket();

  int fd_;
  const WebSite& site_;
  State state_ = State::kReading;
  int status_ = 0;
  MicroTime now_;
  MicroTime deadline_;
  std::string in_;  // the request as read so far
  net::HttpRequest request_;
  std::string early_;  // what came after the head of an upgrade request
  std::string head_;   // the answer's head, then the body from the table
  std::string_view body_;
  std::size_t sent_ = 0;
  bool upgrade_ = false;
};

}  // namespace platform
