// One browser's HTTP connection to the web listener, before it is a caller:
// its request is read (a bounded head, within a time limit) and answered.
// The page and its assets are served from a table and the connection closes;
// an upgrade request on the WebSocket endpoint is checked and, when it
// passes, answered with 101, after which the socket is taken to become the
// caller's WebSocketLine.  Anything else gets its HTTP status and is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hw/event_source.h"

namespace platform {

// A file the page is made of.  The bytes are the program's own (built in),
// so nothing is read from disk while a caller waits.
struct WebAsset {
  std::string_view path;         // "/" for the page itself
  std::string_view contentType;  // "text/html; charset=utf-8", ...
  std::string_view body;
};

struct WebSite {
  std::vector<WebAsset> assets;
  std::string endpoint = "/ws";  // where the WebSocket is opened
  std::string origin;            // the one Origin allowed to open it; empty allows any
  MicroTime requestLimit = 10 * kMicrosPerSecond;  // for the request head to arrive
  MicroTime answerLimit = 60 * kMicrosPerSecond;   // for the answer to be taken
};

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
  // After kUpgraded: the socket, for a WebSocketLine, and what the caller
  // sent after its request.  The connection no longer owns the socket.
  int TakeSocket(std::string& early);
  // What the connection waits for on its socket now (POLLIN, POLLOUT or 0),
  // for a loop that watches descriptors itself.
  short WantedEvents() const;

  void AddWatches(PollSet& set) override;
  void OnReady(int fd, short revents) override;
  MicroTime NextDeadline() override { return state_ == State::kReading || state_ == State::kAnswering ? deadline_ : kNever; }
  void OnTime(MicroTime now) override;

 private:
  void ReadRequest();
  // Chooses the answer to the complete request head at the front of `in_`.
  void Answer(std::size_t headLength);
  void Refuse(int status, std::string_view reason);
  void WriteAnswer();
  void CloseSocket();

  int fd_;
  const WebSite& site_;
  State state_ = State::kReading;
  int status_ = 0;
  MicroTime now_;
  MicroTime deadline_;
  std::string in_;          // the request as read so far
  std::string early_;       // what came after the head of an upgrade request
  std::string head_;        // the answer's head, then the body from the table
  std::string_view body_;
  std::size_t sent_ = 0;
  bool upgrade_ = false;
};

}  // namespace platform
