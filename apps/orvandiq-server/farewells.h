// Connections the server is done with, closed so that the caller sees the
// last words.  Closing a socket while the caller's bytes wait unread in it
// resets the connection, and a reset can overtake what was sent just before
// it: the caller's client shows "Connection reset by peer" instead of "All
// lines are busy" or a WebSocket's close frame.  So a farewell sends its
// words, shuts its side down and reads whatever the caller still sends until
// the caller closes or a short time has passed; only then is it closed.
//
// An RLogin client shows nothing before the byte that takes its hand-shake,
// and sends the hand-shake right after connecting: a refusal first reads the
// hand-shake (up to its end, a bound of bytes or time), so that the NUL and
// the words that follow it reach a client that is ready for them.
//
// The farewells are bounded in number and time; past the bound a connection
// is closed at once, as it would be without them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apps/orvandiq-server/reactor.h"

namespace server {

class Farewells {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxAtOnce = 1024;
  static constexpr auto kHandshakeWait = std::chrono::seconds(2);
  static constexpr auto kLinger = std::chrono::seconds(2);

  // The connections are watched in the server's event loop.
  explicit Farewells(Reactor& reactor) : reactor_(reactor) {}
  ~Farewells();
  Farewells(const Farewells&) = delete;
  Farewells& operator=(const Farewells&) = delete;

  // Takes `fd` (no longer watched by anyone else) to say `words` and close.
  // With `afterHandshake`, the caller's RLogin hand-shake is read first.
  void Add(int fd, std::string_view words, bool afterHandshake = false);
  // The connection's descriptor is ready.
  void OnReady(int fd, std::uint32_t events);
  // When the next farewell's time runs out, if any.
  bool NextDeadline(Clock::time_point& when);
  void RunDeadlines(Clock::time_point now);
  std::size_t Count() const { return pending_.size(); }

 private:
  enum class Step { kHandshake, kSending, kLingering };
  struct Farewell {
    std::uint64_t serial = 0;
    Step step = Step::kSending;
    std::string words;
    int nulsSeen = 0;
    std::size_t bytesRead = 0;
    Clock::time_point deadline;
  };
  struct Due {
    Clock::time_point when;
    int fd;
    std::uint64_t serial;
    bool operator>(const Due& other) const { return when > other.when; }
  };

  // Moves the farewell on as far as it can go now; false once it is closed.
  bool Advance(int fd, Farewell& farewell);
  // Reads what the caller sent; false when the caller has closed or failed.
  bool ReadAway(int fd, Farewell& farewell);
  // False when the loop cannot watch it (journaled there).
  bool Watch(int fd, std::uint32_t events, bool added);
  void Close(int fd);
  void Schedule(int fd, Farewell& farewell, Clock::time_point when);

  Reactor& reactor_;
  std::uint64_t nextSerial_ = 1;
  std::unordered_map<int, Farewell> pending_;
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> deadlines_;
};

}  // namespace server
