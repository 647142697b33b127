#include "apps/orvandiq-server/farewells.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace server {

namespace {

// The NULs of a whole hand-shake: after the opening one, one behind each of
// the client user, the server user and the terminal.
constexpr int kHandshakeNuls = 4;
// Three strings of 64 bytes and their NULs; more is no hand-shake.
constexpr std::size_t kHandshakeBytes = 4 + 3 * 64;
// What a lingering caller may still send before it is cut off.
constexpr std::size_t kLingerBytes = 256 * 1024;

}  // namespace

Farewells::~Farewells() {
  for (const auto& [fd, farewell] : pending_) close(fd);
}

void Farewells::Add(int fd, std::string_view words, bool afterHandshake) {
  const auto closeAtOnce = [&] {
    const ssize_t sent = send(fd, words.data(), words.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    static_cast<void>(sent);
    close(fd);
  };
  if (pending_.size() >= kMaxAtOnce || !Watch(fd, EPOLLIN, true)) return closeAtOnce();
  Farewell& farewell = pending_[fd];
  farewell = Farewell{};
  farewell.serial = nextSerial_++;
  farewell.words = words;
  farewell.step = afterHandshake ? Step::kHandshake : Step::kSending;
  Schedule(fd, farewell, Clock::now() + (afterHandshake ? kHandshakeWait : kLinger));
  if (!Advance(fd, farewell)) pending_.erase(fd);
}

void Farewells::Schedule(int fd, Farewell& farewell, Clock::time_point when) {
  farewell.deadline = when;
  deadlines_.push({when, fd, farewell.serial});
}

bool Farewells::Watch(int fd, std::uint32_t events, bool added) {
  return added ? reactor_.Watch(fd, Handler::kFarewell, events | EPOLLRDHUP)
               : reactor_.Change(fd, Handler::kFarewell, events | EPOLLRDHUP);
}

void Farewells::Close(int fd) {
  reactor_.Forget(fd);
  close(fd);
}

bool Farewells::ReadAway(int fd, Farewell& farewell) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    farewell.bytesRead += static_cast<std::size_t>(n);
    if (farewell.step == Step::kHandshake) {
      for (ssize_t i = 0; i < n; ++i) farewell.nulsSeen += buffer[i] == '\0';
      if (farewell.nulsSeen >= kHandshakeNuls || farewell.bytesRead >= kHandshakeBytes) return true;
    } else if (farewell.bytesRead >= kLingerBytes) {
      return false;
    }
  }
}

bool Farewells::Advance(int fd, Farewell& farewell) {
  if (!ReadAway(fd, farewell)) {
    // The caller has gone: nobody is left to read the words.
    Close(fd);
    return false;
  }
  if (farewell.step == Step::kHandshake) {
    if (farewell.nulsSeen < kHandshakeNuls && farewell.bytesRead < kHandshakeBytes &&
        Clock::now() < farewell.deadline) {
      return true;
    }
    farewell.step = Step::kSending;
    Schedule(fd, farewell, Clock::now() + kLinger);
  }
  if (farewell.step == Step::kSending) {
    while (!farewell.words.empty()) {
      const ssize_t sent = send(fd, farewell.words.data(), farewell.words.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent > 0) {
        farewell.words.erase(0, static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (Watch(fd, EPOLLIN | EPOLLOUT, false)) return true;
        break;  // never told when it may send: the caller gets what went, and the close
      }
      Close(fd);
      return false;
    }
    shutdown(fd, SHUT_WR);
    farewell.step = Step::kLingering;
    if (!Watch(fd, EPOLLIN, false)) {
      Close(fd);
      return false;
    }
  }
  return true;
}

void Farewells::OnReady(int fd, std::uint32_t) {
  const auto found = pending_.find(fd);
  if (found == pending_.end()) return;
  if (!Advance(fd, found->second)) pending_.erase(found);
}

bool Farewells::NextDeadline(Clock::time_point& when) {
  // The deadlines of farewells that are over (or have moved on) wake nobody.
  while (!deadlines_.empty()) {
    const Due& due = deadlines_.top();
    const auto found = pending_.find(due.fd);
    if (found != pending_.end() && found->second.serial == due.serial && found->second.deadline == due.when) break;
    deadlines_.pop();
  }
  if (deadlines_.empty()) return false;
  when = deadlines_.top().when;
  return true;
}

void Farewells::RunDeadlines(Clock::time_point now) {
  while (!deadlines_.empty() && deadlines_.top().when <= now) {
    const Due due = deadlines_.top();
    deadlines_.pop();
    const auto found = pending_.find(due.fd);
    if (found == pending_.end() || found->second.serial != due.serial || found->second.deadline != due.when) continue;
    Farewell& farewell = found->second;
    if (farewell.step == Step::kHandshake) {
      // The hand-shake never came whole: the words go anyway.
      farewell.nulsSeen = kHandshakeNuls;
      if (!Advance(due.fd, farewell)) pending_.erase(found);
      continue;
    }
    // Words the caller never took, or a caller who never closed: enough.
    Close(due.fd);
    pending_.erase(found);
  }
}

}  // namespace server
