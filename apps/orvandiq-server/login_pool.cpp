/*
 * Drives each admitted connection from its first words to a name or an ending. Connections are
 * kept by descriptor, and readiness leads to a read, the login's answer, a flush and then a look
 * at the outcome. A named caller stays until the output is empty, and is then reported so that the
 * server can take the connection out; every other ending goes through one closing path that passes
 * the descriptor to the farewells. Deadlines lie in a separate heap and are checked against the
 * connection only when they come up.
 */
#include "apps/orvandiq-server/login_pool.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/pc/journal.h"

namespace server {

namespace {

constexpr int kRloginHandshakeSeconds = 10;

}  // namespace

LoginPool::Outcome LoginPool::Add(int fd, const Listener& listener, std::size_t listenerIndex,
                                  const std::string& address, std::string_view early, bool stopping) {
  Connection& connection = logins_[fd];
  connection.fd.Reset(fd);
  // Descriptor numbers are reused, so the serial tells this connection from an earlier one whose
  // deadline is still in the heap.
  connection.serial = nextSerial_++;
  // Only the address is kept: the listener must stay in place for as long as the connection is in
  // the pool.
  connection.listener = &listener;
  connection.listenerIndex = listenerIndex;
  connection.address = address;
  connection.login = std::make_unique<Login>(listener.choice.kind, listener.choice.charset);
  connection.login->Start();
  connection.times.connected = connection.times.lastKey = Clock::now();
  // An RLogin client sends its hand-shake at once: it has the short time alone.
  const bool rlogin = listener.choice.kind == CallerKind::kRlogin;
  // With 60 login seconds an RLogin caller gets 10, with 5 it gets 5: the constant only shortens
  // the time.
  connection.whole =
      std::chrono::seconds(rlogin ? std::min(options_.loginSeconds, kRloginHandshakeSeconds) : options_.loginSeconds);
  connection.idle = rlogin ? connection.whole : std::chrono::seconds(options_.loginIdleSeconds);
  deadlines_.push({LoginDeadline(connection.times, connection.idle, connection.whole), fd, connection.serial});
  // This must equal the set given to Watch(), because UpdateWatch() makes no call when the
  // recorded set already matches.
  connection.events = EPOLLIN;
  if (!reactor_.Watch(fd, Handler::kLogin, EPOLLIN)) {
    connection.events = 0;
    Close(fd, "fault: the server cannot watch the connection", kFault);
    return Outcome::kEnded;
  }
  // What a browser sent right behind its upgrade request is the login's.
  while (!early.empty() && connection.login->ReadRoom() > 0) {
    const std::size_t n = std::min(early.size(), connection.login->ReadRoom());
    connection.login->Receive(reinterpret_cast<const std::uint8_t*>(early.data()), n);
    early.remove_prefix(n);
  }
  // Without events nothing is read: this sends the first words and acts on an outcome the early
  // bytes may have brought.
  return OnReady(fd, 0, stopping);
}

// Sends until the output is empty or the socket is full. False means the send failed or the watch
// could not be changed, and OnReady() then closes the connection.
bool LoginPool::Flush(Connection& connection) {
  net::ByteRing& output = connection.login->Output();
  while (!output.Empty()) {
    std::size_t length = 0;
    const std::uint8_t* bytes = output.ReadSpan(length);
    const ssize_t sent = send(connection.fd.Get(), bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      output.Consume(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return false;
  }
  return UpdateWatch(connection);
}

// Reading pauses while the output has too little room for answers and resumes when a flush has
// made some. Writability is watched only while output waits.
bool LoginPool::UpdateWatch(Connection& connection) {
  std::uint32_t events = EPOLLRDHUP;
  if (!connection.handingOff && connection.login->ReadRoom() > 0) events |= EPOLLIN;
  if (!connection.login->Output().Empty()) events |= EPOLLOUT;
  if (connection.events == events) return true;
  if (!reactor_.Change(connection.fd.Get(), Handler::kLogin, events)) return false;
  connection.events = events;
  return true;
}

LoginPool::Outcome LoginPool::OnReady(int fd, std::uint32_t events, bool stopping) {
  auto found = logins_.find(fd);
  if (found == logins_.end()) return Outcome::kEnded;
  Connection& connection = found->second;
  // Close() erases the connection, so the reference above is dead afterwards and the method must
  // return at once.
  const auto left = [&] {
    Close(fd, "the caller left at the login");
    return Outcome::kEnded;
  };
  if ((events & EPOLLOUT) && !Flush(connection)) return left();
  // No more is read once the caller is named: what still arrives stays in the socket for the one
  // who takes it over.
  if (connection.handingOff) return connection.login->Output().Empty() ? Outcome::kNamed : Outcome::kGoingOn;
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) {
    const std::size_t room = connection.login->ReadRoom();
    if (room > 0) {
      std::uint8_t buffer[1024];
      const ssize_t n = recv(fd, buffer, std::min(room, sizeof buffer), MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return left();
      if (n > 0) connection.login->Receive(buffer, static_cast<std::size_t>(n));
      // Only keys that reach the prompt renew the idle time; bytes of negotiation alone do not.
      if (connection.login->Keys() != connection.keysSeen) {
        connection.keysSeen = connection.login->Keys();
        connection.times.lastKey = Clock::now();
      }
    }
  }
  if (!Flush(connection)) return left();
  switch (connection.login->outcome()) {
    case Login::Outcome::kGoingOn:
      return Outcome::kGoingOn;
    case Login::Outcome::kFailed:
      Close(fd, connection.login->failure());
      return Outcome::kEnded;
    case Login::Outcome::kNamed:
      return Named(connection, stopping);
  }
  return Outcome::kGoingOn;
}

LoginPool::Outcome LoginPool::Named(Connection& connection, bool stopping) {
  const int fd = connection.fd.Get();
  if (stopping) {
    Close(fd, "the server is stopping", kStopping);
    return Outcome::kEnded;
  }
  // Set before UpdateWatch(), which stops watching for input because of it.
  connection.handingOff = true;
  if (connection.login->Output().Empty()) return Outcome::kNamed;
  if (!UpdateWatch(connection)) {
    Close(fd, "fault: the server cannot watch the connection", kFault);
    return Outcome::kEnded;
  }
  return Outcome::kGoingOn;
}

void LoginPool::Close(int fd, const std::string& why, const Farewell& farewell) {
  auto found = logins_.find(fd);
  if (found == logins_.end()) return;
  Connection& connection = found->second;
  // The words go before the close: Say() sends a web caller nothing once the WebSocket is closed.
  if (!farewell.words.empty()) connection.login->Say(farewell.words);
  connection.login->EndCall(farewell.code, farewell.reason);
  platform::JournalLine(std::string("login ended: ") + KindName(connection.listener->choice.kind) + " from " +
                        connection.address + ": " + why);
  admission_.Leave(connection.listenerIndex, connection.address);
  reactor_.Forget(fd);
  std::string words;
  for (net::ByteRing& output = connection.login->Output(); !output.Empty();) {
    words += static_cast<char>(output.Take());
  }
  farewells_.Add(connection.fd.Release(), words);
  // Erased last, since `why` may refer to the failure text inside this very login.
  logins_.erase(found);
}

// The descriptor must be in the pool; there is no check. The caller does not leave the admission
// count here, unlike in Close().
Connection LoginPool::Take(int fd) {
  const auto found = logins_.find(fd);
  Connection connection = std::move(found->second);
  logins_.erase(found);
  reactor_.Forget(fd);
  return connection;
}

void LoginPool::CloseAll(const std::string& why, const Farewell& farewell) {
  // The descriptors are copied first because Close() erases from the map being walked.
  std::vector<int> waiting;
  for (const auto& [fd, connection] : logins_) waiting.push_back(fd);
  for (int fd : waiting) Close(fd, why, farewell);
}

std::optional<LoginPool::Clock::time_point> LoginPool::NextDeadline() {
  // A deadline of a login that has ended wakes nobody: a server whose
  // callers have all logged in sleeps until something happens.
  while (!deadlines_.empty()) {
    const auto found = logins_.find(deadlines_.top().fd);
    // If descriptor 7 ended with serial 3 and was reused with serial 9, the entry with 3 no longer
    // matches and is dropped.
    if (found != logins_.end() && found->second.serial == deadlines_.top().serial) return deadlines_.top().when;
    deadlines_.pop();
  }
  return std::nullopt;
}

void LoginPool::RunDeadlines(Clock::time_point now) {
  while (!deadlines_.empty() && deadlines_.top().when <= now) {
    const Deadline due = deadlines_.top();
    deadlines_.pop();
    const auto found = logins_.find(due.fd);
    if (found == logins_.end() || found->second.serial != due.serial) continue;  // gone already
    // A key since the deadline was set moves it on.
    const Connection& connection = found->second;
    const Clock::time_point deadline = LoginDeadline(connection.times, connection.idle, connection.whole);
    // Keys do not touch the heap, so an entry may be too early: one due at second 60 whose
    // deadline is now 75 goes back in with 75. Being later than `now`, it cannot keep this loop
    // running.
    if (deadline > now) {
      deadlines_.push({deadline, due.fd, due.serial});
      continue;
    }
    Close(due.fd, "the login timed out", kTimedOut);
  }
}

}  // namespace server
