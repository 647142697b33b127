/*
 * Takes one SSH connection from hand-shake to verdict in a single poll loop that watches the
 * server's control channel beside the caller. Opened turns the finished session into a line, the
 * name comes from the SSH user or from the prompt, Named reports it, and FromServer receives the
 * grant or the farewell. A grant leaves the line in the result and fills the request; the other
 * ends leave no line but a reason, which is empty after a farewell.
 */
#include "apps/orvandiq-server/ssh_node_login.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "apps/orvandiq-server/login.h"
#include "apps/orvandiq-server/messages.h"
#include "apps/orvandiq-server/ssh_charset.h"
#include "apps/orvandiq-server/ssh_user_name.h"
#include "platform/lines/utf8_line.h"
#include "platform/ssh/ssh_line.h"

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTimedOut = "\r\nGoodbye\r\n";

// Says CP437 `text` on the line as far as it takes it: a caller who does
// not read misses the rest.
void Say(platform::Line& line, std::string_view text) {
  for (char c : text) {
    if (!line.CanSend()) break;
    line.Send(static_cast<std::uint8_t>(c));
  }
  line.Flush();
}

// Ends a login that got no node: the last words go (waiting a bounded
// time for a caller who does not read), then the session ends.
void EndCall(platform::Line& line, std::string_view words) {
  Say(line, words);
  line.Finish();
  line.HangUp();
}

// Serves one Run. The caller is held by session_ until Opened and by result_.line after it, so
// while the login goes on exactly one of the two is there.
class SshLogin {
 public:
  SshLogin(const NodeSettings& settings, int controlFd, NodeRequest& request)
      : settings_(settings), control_(controlFd), request_(request) {}

  SshLoginResult Run(int socketFd);

 private:
  // The shell is asked for: the line the door will have, and the name.
  void Opened();
  // The caller is named: the server is told and its verdict awaited.
  void Named(const std::string& name);
  // Keys at the --ssh-ask-name prompt, and its echo.
  void Prompt();
  // A message from the server; true when the login is over.
  bool FromServer();
  Clock::time_point Deadline() const;
  // Dropping the line is what marks the login as failed for whoever reads the result. Before the
  // shell is asked for there is no line, and the words go unsaid.
  void End(const std::string& why, std::string_view words = {}) {
    if (line_) EndCall(*line_, words);
    result_.line.reset();
    line_ = nullptr;
    result_.why = why;
    over_ = true;
  }

  const NodeSettings& settings_;
  int control_;
  NodeRequest& request_;
  SshLoginResult result_;
  std::unique_ptr<platform::SshSession> session_;  // until the shell is asked for; then the line has it
  // Borrowed from result_.line; both are cleared together.
  platform::Line* line_ = nullptr;
  std::optional<Login> prompt_;
  LoginFacts facts_;
  Clock::time_point connected_ = Clock::now();
  // Must stay below connected_, since members are initialized in the order of their declaration.
  Clock::time_point lastKey_ = connected_;
  std::uint64_t keys_ = 0;
  bool named_ = false;
  bool over_ = false;
};

void SshLogin::Opened() {
  platform::SshSession& session = *session_;
  const platform::SshTerminal& terminal = session.terminal();
  facts_.charset = SshCallerCharset(settings_.sshCharset, terminal);
  std::snprintf(facts_.terminal, sizeof facts_.terminal, "%s", terminal.type.c_str());
  facts_.columns = terminal.columns;
  facts_.rows = terminal.rows;
  // Copied now, because the session moves into the line just below and session_ is empty from then
  // on.
  const std::string user = session.user();
  auto ssh = std::make_unique<platform::SshLine>(std::move(session_), kNodeBuffers);
  // Taken before the ownership moves on, perhaps into the UTF-8 line; it points into result_.line
  // and is good only as long as that lives.
  result_.ssh = ssh.get();
  // The door speaks CP437; a UTF-8 terminal gets it at the line's edge.
  if (facts_.charset == net::Charset::kUtf8) {
    result_.line = std::make_unique<platform::Utf8Line>(std::move(ssh));
  } else {
    result_.line = std::move(ssh);
  }
  line_ = result_.line.get();
  if (settings_.sshAskName) {
    // The line has the charset's edge already: the prompt sees CP437.
    prompt_.emplace(CallerKind::kSsh, net::Charset::kCp437);
    prompt_->Start();
    lastKey_ = Clock::now();
    // Sends what the prompt has already put out, without waiting for a first key.
    Prompt();
    return;
  }
  std::string why;
  const std::optional<std::string> name = SshCallerName(user, why);
  if (!name) return End("the SSH user name cannot be a caller's name: " + why, SshNameRefusal(why));
  Named(*name);
}

void SshLogin::Named(const std::string& name) {
  named_ = true;
  // A longer name is cut to the field and still ends in a zero. The facts go out as raw bytes, so
  // Opened must have filled in charset, terminal and size before this.
  std::snprintf(facts_.name, sizeof facts_.name, "%s", name.c_str());
  SendMessage(control_, message::kNamed, &facts_, sizeof facts_);
}

// Run calls this after each wait, keys or not, so that output the line could not take earlier goes
// out now.
void SshLogin::Prompt() {
  while (line_->Available() > 0 && prompt_->outcome() == Login::Outcome::kGoingOn) {
    std::uint8_t keys[64];
    // At most 64 keys go over at once, and no more than the prompt has room for; the others stay
    // on the line.
    std::size_t n = 0;
    while (n < std::min(sizeof keys, prompt_->ReadRoom()) && line_->Available() > 0) keys[n++] = line_->Take();
    // Without room in the prompt nothing is taken and the line still has keys, so the loop would
    // never end.
    if (n == 0) break;
    prompt_->Receive(keys, n);
  }
  // The idle time starts anew only when the prompt's own count of keys has changed.
  if (prompt_->Keys() != keys_) {
    keys_ = prompt_->Keys();
    lastKey_ = Clock::now();
  }
  net::ByteRing& output = prompt_->Output();
  while (!output.Empty() && line_->CanSend()) line_->Send(output.Take());
  line_->Flush();
  // The outcome stays kNamed while the verdict is awaited; named_ keeps the name from being sent
  // again on each call.
  if (prompt_->outcome() == Login::Outcome::kNamed && !named_) Named(prompt_->name());
}

bool SshLogin::FromServer() {
  // Reads on until the channel has nothing more, since several messages may be waiting. Messages
  // of other types are dropped.
  for (;;) {
    Received got = ReceiveMessage(control_, 256);
    // The login expects no descriptors; those that come along are closed so they do not pile up in
    // the node.
    for (int fd : got.fds) close(fd);
    if (got.result == Received::Result::kNone) return false;
    if (got.result == Received::Result::kClosed) {
      End("the server is gone");
      return true;
    }
    if (got.type == message::kFarewell) {
      End("", got.payload);  // the server journals its own reason
      return true;
    }
    // A grant counts only after the name was sent, and only at its exact size, which the copy
    // below relies on.
    if (got.type == message::kGranted && named_ && got.payload.size() == sizeof(NodeGrant)) {
      NodeGrant grant;
      std::memcpy(&grant, got.payload.data(), sizeof grant);
      request_.node = grant.node;
      request_.ansi = grant.ansi;
      request_.stream = net::CallerStream(net::Protocol::kRaw, facts_.charset);
      // Whole arrays are copied, so the fields of the facts and of the request must be of the same
      // size.
      std::memcpy(request_.name, facts_.name, sizeof request_.name);
      std::memcpy(request_.terminal, facts_.terminal, sizeof request_.terminal);
      // Set directly and not through End, which would hang up the line the door is about to use.
      over_ = true;
      return true;
    }
  }
}

// The idle limit can only shorten the time. With 120 seconds for the login and 30 idle, a last key
// at second 20 ends it at 50, one at second 100 at 120. Once the name is sent, only the login time
// counts.
Clock::time_point SshLogin::Deadline() const {
  Clock::time_point deadline = connected_ + std::chrono::seconds(settings_.loginSeconds);
  if (prompt_ && !named_) deadline = std::min(deadline, lastKey_ + std::chrono::seconds(settings_.loginIdleSeconds));
  return deadline;
}

SshLoginResult SshLogin::Run(int socketFd) {
  std::string error;
  session_ = platform::SshSession::Accept(*settings_.sshHost, socketFd, error);
  if (!session_) {
    result_.why = error;
    return std::move(result_);
  }
  platform::PollSet set;
  while (!over_) {
    if (session_ && session_->state() == platform::SshSession::State::kReady) Opened();
    // Opened may have refused the name; then neither session nor line is left for the steps below.
    if (over_) break;
    if (session_ && session_->state() == platform::SshSession::State::kClosed) {
      result_.why = "the caller left during the SSH hand-shake (" + session_->failure() + ")";
      break;
    }
    if (line_ && !line_->Connected()) {
      result_.why = "the caller left at the login";
      result_.line.reset();
      line_ = nullptr;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= Deadline()) {
      End("the login timed out", kTimedOut);
      break;
    }
    set.Clear();
    set.Watch(control_, POLLIN, nullptr);
    if (line_) {
      line_->AddWatches(set);
    } else {
      set.Watch(session_->fd(), session_->WantedEvents(), nullptr);
    }
    // The cast drops the fraction of a millisecond; the extra one makes the wait end past the
    // deadline instead of spinning just before it. Waits are capped at a minute, after which the
    // loop simply goes round again.
    long waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline() - now).count() + 1;
    if (line_ && line_->NextDeadline() != platform::kNever) waitMs = 0;
    const int ready = poll(set.Fds().data(), set.Fds().size(), static_cast<int>(std::clamp(waitMs, 0L, 60'000L)));
    if (ready < 0 && errno != EINTR) {
      End("the node cannot wait: " + std::string(std::strerror(errno)));
      break;
    }
    if (line_) line_->OnTime(0);
    // Stops as soon as the login is over: a farewell has removed the line, and the next descriptor
    // would reach for a session that is gone.
    for (std::size_t i = 0; i < set.Fds().size() && !over_; ++i) {
      const pollfd& watched = set.Fds()[i];
      if (watched.revents == 0) continue;
      if (watched.fd == control_) {
        FromServer();
      } else if (line_) {
        line_->OnReady(watched.fd, watched.revents);
      } else {
        session_->OnReady();
      }
    }
    if (!over_ && prompt_) Prompt();
  }
  return std::move(result_);
}

}  // namespace

SshLoginResult RunSshLogin(const NodeSettings& settings, int socketFd, int controlFd, NodeRequest& request) {
  return SshLogin(settings, controlFd, request).Run(socketFd);
}

}  // namespace server
