// The callers at the name prompt: each connection with its login (the
// protocol's hand-shake, the prompt, the name), its time limits, and what
// it still has to send.  A caller who leaves, fails or runs out of time is
// told goodbye and handed to the farewells; one who is named is handed back
// to the server, once the last words have gone, to be given a node.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apps/orvandiq-server/admission.h"
#include "apps/orvandiq-server/farewell_words.h"
#include "apps/orvandiq-server/farewells.h"
#include "apps/orvandiq-server/listeners.h"
#include "apps/orvandiq-server/login.h"
#include "apps/orvandiq-server/reactor.h"

namespace server {

struct Connection {
  platform::UniqueFd fd;
  std::uint64_t serial = 0;
  const Listener* listener = nullptr;
  std::size_t listenerIndex = 0;
  std::string address;
  LoginTimes times;
  std::uint64_t keysSeen = 0;
  std::chrono::seconds idle{0};  // the login's idle time and whole time
  std::chrono::seconds whole{0};
  std::unique_ptr<Login> login;
  std::uint32_t events = 0;  // what the loop watches for it
  bool handingOff = false;   // named: the last output goes, then the node starts
};

class LoginPool {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Outcome { kGoingOn, kNamed, kEnded };

  LoginPool(Reactor& reactor, Farewells& farewells, Admission& admission, const ServerOptions& options)
      : reactor_(reactor), farewells_(farewells), admission_(admission), options_(options) {}

  // Takes an admitted caller's connection to the prompt, with what a browser
  // sent behind its upgrade (`early`).  kNamed when that named it already.
  Outcome Add(int fd, const Listener& listener, std::size_t listenerIndex, const std::string& address,
              std::string_view early, bool stopping);
  // Acts on the connection's readiness; kNamed once the caller is named and
  // the words before the node have gone (Take() it then).
  Outcome OnReady(int fd, std::uint32_t events, bool stopping);
  // Ends the login with `farewell`; journaled with `why`.
  void Close(int fd, const std::string& why, const Farewell& farewell = kLeft);
  // A named caller's connection out of the pool, no longer watched.
  Connection Take(int fd);
  // Tells every caller at the prompt that the server stops.
  void CloseAll(const std::string& why, const Farewell& farewell);

  std::size_t Count() const { return logins_.size(); }
  std::optional<Clock::time_point> NextDeadline();
  void RunDeadlines(Clock::time_point now);

 private:
  struct Deadline {
    Clock::time_point when;
    int fd;
    std::uint64_t serial;
    bool operator>(const Deadline& other) const { return when > other.when; }
  };

  bool Flush(Connection& connection);
  bool UpdateWatch(Connection& connection);
  Outcome Named(Connection& connection, bool stopping);

  Reactor& reactor_;
  Farewells& farewells_;
  Admission& admission_;
  const ServerOptions& options_;
  std::unordered_map<int, Connection> logins_;
  std::priority_queue<Deadline, std::vector<Deadline>, std::greater<Deadline>> deadlines_;
  std::uint64_t nextSerial_ = 1;
};

}  // namespace server
