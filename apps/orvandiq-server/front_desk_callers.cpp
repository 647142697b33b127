/*
 * Takes callers off the listening sockets, turns away those over the limits and moves the rest to
 * a node process. Web connections go to the pages object; an SSH caller gets a node process at
 * once and logs in inside it, known by a ticket until GrantSshNode gives it a node number; the
 * other kinds stay in the server's login pool until it reports them named, which leads to
 * StartNode. Taken asks the admission for a place before either path begins, and an SSH login that
 * fails gives the place back with Leave. Both paths end in the launch queue, followed by
 * NotLaunched for requests that failed at once.
 */
#include "apps/orvandiq-server/front_desk.h"

#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "apps/orvandiq-server/counted.h"
#include "apps/orvandiq-server/listen_socket.h"
#include "apps/orvandiq-server/messages.h"
#include "bridge/caller_name.h"
#include "platform/pc/journal.h"

namespace server {

namespace {

// Bounds the accepts of one call, so that a rush of callers cannot hold the event loop away from
// the nodes and logins already there.
constexpr int kAcceptsPerWake = 256;

// " 80x25", a terminal's window as the journal gives it; empty when unknown.
// Built by appending: GCC 12 at -O3 takes a sum that starts with a literal
// for an overlap.
std::string WindowSize(int columns, int rows) {
  // The columns alone decide whether the size is known; the rows are written as they come, so 80
  // and 0 give " 80x0".
  if (columns <= 0) return {};
  std::string size(1, ' ');
  size += std::to_string(columns);
  size += 'x';
  size += std::to_string(rows);
  return size;
}

// Why a caller gets no node, for the journal: "all 32 lines are busy".
std::string LinesBusy(int lines, bool atTheLogin) {
  // With one line and atTheLogin set this reads "the one line was busy at the login"; the past
  // tense is for a caller who was already let in to log in.
  const std::string verb = atTheLogin ? (lines == 1 ? " was" : " were") : (lines == 1 ? " is" : " are");
  return (lines == 1 ? std::string("the one line") : "all " + std::to_string(lines) + " lines") + verb + " busy" +
         (atTheLogin ? " at the login" : "");
}

// A control channel for a node: the server's end and the node's.
bool ControlChannel(platform::UniqueFd& server, platform::UniqueFd& node) {
  int pair[2];
  // SOCK_SEQPACKET keeps message boundaries, so a receive gets one whole message, and it shows
  // when the other end has closed. On failure neither descriptor is touched and errno still tells
  // the callers why.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return false;
  server.Reset(pair[0]);
  node.Reset(pair[1]);
  return true;
}

}  // namespace

void FrontDesk::Accept(const Listener& listener) {
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    const int fd = accept4(listener.fd.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // An empty queue also ends here, with EAGAIN, and is no fault. Running out of descriptors, in
    // the process (EMFILE) or the whole system (ENFILE), is journaled; other errors just end this
    // round.
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) {
        platform::JournalLine(std::string("fault: cannot take a caller: ") + std::strerror(errno));
      }
      return;
    }
    // Web connections leave the loop before the connect line and before Taken, so here they are
    // neither journaled nor held against the limits.
    if (listener.choice.kind == CallerKind::kWeb) {
      pages_->Take(fd, listener);
      continue;
    }
    const std::string address = PeerAddress(fd);
    platform::JournalLine(std::string("connect: ") + KindName(listener.choice.kind) + " from " + address);
    if (listener.choice.kind == CallerKind::kSsh) {
      AdmitSsh(fd, listener, address);
    } else {
      Admit(fd, listener, address);
    }
  }
}

// True means the caller may go on and the descriptor is still the calling method's. On false
// Refuse has already handed the descriptor to the farewells, so it must be neither used nor closed
// afterwards.
bool FrontDesk::Taken(int fd, const Listener& listener, const std::string& address, bool nodesAtGrant) {
  const std::size_t index = ListenerIndex(listener);
  // Adopted nodes count like the server's own: 30 and 2 make 32 in use. With nodesAtGrant the
  // count is given as 0, so busy lines do not turn the caller away here; GrantSshNode looks for a
  // free number later.
  const std::size_t inUse = nodesAtGrant ? 0 : static_cast<std::size_t>(nodes_.Count()) + adopted_.Count();
  switch (admission_->Arrive(index, address, AtLogin(), inUse)) {
    case Admission::Verdict::kNodesFull:
      Refuse(fd, listener, address, kBusy, LinesBusy(options_.nodes, false));
      return false;
    case Admission::Verdict::kLoginsFull:
      Refuse(fd, listener, address, kBusy,
             options_.logins == 1 ? std::string("the one place at the name prompt is taken")
                                  : "all " + std::to_string(options_.logins) + " places at the name prompt are taken");
      return false;
    case Admission::Verdict::kTooManyFromAddress:
      Refuse(fd, listener, address, kTooMany,
             Counted(admission_->From(index, address), "connection", "connections") + " from the address already");
      return false;
    case Admission::Verdict::kTaken:
      break;
  }
  return true;
}

void FrontDesk::Refuse(int fd, const Listener& listener, const std::string& address, const Farewell& farewell,
                       const std::string& why) {
  std::string bytes(farewell.words);
  // An RLogin client shows nothing before the byte that takes its hand-shake.
  if (listener.choice.kind == CallerKind::kRlogin) bytes.insert(bytes.begin(), '\0');
  if (listener.choice.kind == CallerKind::kWeb) {
    // The page shows the words, then the close that says why.
    Login words(CallerKind::kWeb, net::Charset::kCp437);
    words.Say(farewell.words);
    words.EndCall(farewell.code, farewell.reason);
    // The plain words are dropped for what the throwaway Login has put in its output, the words
    // and the close together, drained until it is empty.
    bytes.clear();
    while (!words.Output().Empty()) bytes += static_cast<char>(words.Output().Take());
  }
  farewells_.Add(fd, bytes, listener.choice.kind == CallerKind::kRlogin);
  platform::JournalLine(std::string("refused: ") + KindName(listener.choice.kind) + " from " + address + ": " + why);
}

void FrontDesk::Admit(int fd, const Listener& listener, const std::string& address, std::string_view early) {
  if (!Taken(fd, listener, address)) return;
  // If Add already reports the caller named, the node is started within this same call.
  LoginMoved(fd, logins_->Add(fd, listener, ListenerIndex(listener), address, early, stop_.Stopping()));
}

void FrontDesk::LoginMoved(int fd, LoginPool::Outcome outcome) {
  if (outcome == LoginPool::Outcome::kNamed) StartNode(fd);
}

// What can fail comes before logins_->Take: until then the login still has the connection and can
// close it with a farewell that fits. After Take there is no early return, so a number once taken
// always gets its Node entry.
void FrontDesk::StartNode(int fd) {
  // The node is taken now, at the login, and may have gone meanwhile.
  if (!nodes_.NumberFree()) {
    logins_->Close(fd, LinesBusy(options_.nodes, true), kBusy);
    return;
  }
  platform::UniqueFd control;
  platform::UniqueFd nodeEnd;
  if (!ControlChannel(control, nodeEnd)) {
    logins_->Close(fd, std::string("fault: no control channel for a node: ") + std::strerror(errno), kFault);
    return;
  }
  if (!reactor_.Watch(control.Get(), Handler::kNode, EPOLLIN)) {
    logins_->Close(fd, "fault: the server cannot watch a node's control channel", kFault);
    return;
  }
  Connection connection = logins_->Take(fd);
  // Refers into `connection`, which has to outlive every use below; only its descriptor is moved
  // out, at the launch.
  const Login& login = *connection.login;
  NodeRequest request{};
  // Relies on the NumberFree check above; nothing in between takes a number.
  request.node = nodes_.TakeNumber();
  request.kind = login.kind();
  const std::string terminal = login.TerminalType();
  request.ansi = AnsiFor(terminal);
  // snprintf cuts a text that is too long and still ends it with a zero, and `request{}` has
  // cleared the rest, so no stray memory goes to the launcher.
  std::snprintf(request.name, sizeof request.name, "%s", login.name().c_str());
  std::snprintf(request.address, sizeof request.address, "%s", connection.address.c_str());
  std::snprintf(request.terminal, sizeof request.terminal, "%s", terminal.c_str());
  request.stream = login.stream();
  const std::string window = WindowSize(login.Columns(), login.Rows());
  platform::JournalLine("login: " + bridge::NameForPeople(login.name()) + ", " + KindName(login.kind()) + " from " +
                        connection.address + (terminal.empty() ? "" : ", terminal " + terminal) + window);

  Node& node = nodes_.Add(request.node, std::move(control));
  node.name = login.name();
  node.address = connection.address;
  node.listenerIndex = connection.listenerIndex;
  node.kind = login.kind();
  node.since = std::time(nullptr);
  node.startedAt = Clock::now();
  // The Node entry must be complete before this: the launch may fail at once, and NotLaunched then
  // looks the number up and ends the node, using its address and listener to give the place back.
  // `node` may be gone afterwards.
  launches_.Launch(request, std::move(connection.fd), std::move(nodeEnd));
  NotLaunched();
}

bool FrontDesk::AnsiFor(const std::string& terminal) const {
  // Under kAuto "xterm" gives true, while an unknown terminal or "DUMB" in any case gives false. A
  // choice that is neither kYes nor kAuto gives false.
  return options_.ansi == AnsiChoice::kYes ||
         (options_.ansi == AnsiChoice::kAuto && !terminal.empty() && strcasecmp(terminal.c_str(), "dumb") != 0);
}

std::string FrontDesk::StatusTotals() const {
  // Counted as Taken counts them, adopted nodes included, so the status agrees with a refusal for
  // busy lines.
  const std::size_t inUse = static_cast<std::size_t>(nodes_.Count()) + adopted_.Count();
  const std::size_t atLogin = AtLogin();
  return std::to_string(inUse) + " of " + Counted(options_.nodes, "node", "nodes") + " in use, " +
         Counted(static_cast<long>(atLogin), "caller", "callers") + " at the name prompt" +
         (stop_.Stopping() ? "; the server is stopping" : "") +
         (sshFingerprint_.empty() ? "" : "\nSSH host key: " + sshFingerprint_);
}

// --- SSH callers ---

void FrontDesk::AdmitSsh(int fd, const Listener& listener, const std::string& address) {
  // A refusal cannot be said in SSH without a hand-shake, which would cost
  // the server what the limits are there to save: the words go as plain
  // lines before the connection closes (ssh -v shows them).  That the lines
  // are busy is said inside the session, when the login asks for a node:
  // it is what an honest caller most often meets, and the login places
  // bound what it costs.
  if (!Taken(fd, listener, address, true)) return;
  // Owned only from here on, since a refused descriptor belongs to Refuse; every return below now
  // closes the socket or has passed it on.
  platform::UniqueFd socket(fd);
  const std::size_t index = ListenerIndex(listener);
  platform::UniqueFd control;
  platform::UniqueFd nodeEnd;
  if (!ControlChannel(control, nodeEnd) || !reactor_.Watch(control.Get(), Handler::kSshLogin, EPOLLIN)) {
    // No login entry exists yet for EndSshLogin to find, so the place Taken got is given back by
    // hand.
    admission_->Leave(index, address);
    platform::JournalLine(std::string("fault: no control channel for an SSH caller's node: ") +
                          (control ? "the server cannot watch it" : std::strerror(errno)));
    return;
  }
  // The hand-shake is the node's: the connection goes to it at once.
  const SshLoginEntry& login = sshLogins_.Add(control.Release(), address, index, options_.loginSeconds);
  NodeRequest request{};
  // The ticket stands where a node number would. Tickets are negative, which is how NodeReaped
  // tells them from numbers, so the launcher's reports can be matched before any number is
  // granted.
  request.node = login.ticket;
  request.kind = CallerKind::kSsh;
  std::snprintf(request.address, sizeof request.address, "%s", address.c_str());
  launches_.Launch(request, std::move(socket), std::move(nodeEnd));
  NotLaunched();
}

// Reads until the channel is empty or closed, or a name has come. It must return right after
// GrantSshNode, because a grant hands the descriptor to a Node and removes the login entry.
void FrontDesk::OnSshLogin(int fd) {
  for (;;) {
    SshLoginEntry* login = sshLogins_.ByControl(fd);
    if (!login) return;
    Received got = ReceiveMessage(fd, 256);
    // No descriptors are expected from a node here; left open, they would pile up in the server.
    for (int extra : got.fds) close(extra);
    if (got.result == Received::Result::kNone) return;
    if (got.result == Received::Result::kClosed) {
      EndSshLogin(fd, login->failure.empty() ? "the caller left at the login" : login->failure);
      return;
    }
    // The first byte is the exit code, so the reason starts at 1. Only the first reason is kept: a
    // refusal noted by GrantSshNode is not replaced by the node's own closing words.
    if (got.type == message::kEnded && got.payload.size() > 1 && login->failure.empty()) {
      login->failure = got.payload.substr(1);
    } else if (got.type == message::kNamed && got.payload.size() == sizeof(LoginFacts)) {
      LoginFacts facts;
      std::memcpy(static_cast<void*>(&facts), got.payload.data(), sizeof facts);
      // The bytes come from another process, so the last one of each text is forced to zero;
      // without it, making a string could read past the array.
      facts.name[sizeof facts.name - 1] = '\0';
      facts.terminal[sizeof facts.terminal - 1] = '\0';
      GrantSshNode(*login, facts);
      return;
    }
  }
}

void FrontDesk::GrantSshNode(SshLoginEntry& login, const LoginFacts& facts) {
  const int control = login.control;
  // A refusal leaves the entry in place, and with it the admission place, until the node closes
  // its channel and EndSshLogin clears both.
  const auto refuse = [&](const Farewell& farewell, const std::string& why) {
    SendMessage(control, message::kFarewell, std::string(farewell.words));
    login.failure = why;  // journaled when the node has said it and ended
  };
  // The name the node checked is checked again: the node talks to a stranger.
  const std::optional<std::string> name = bridge::CheckedCallerName(facts.name);
  if (!name) return refuse(kTimedOut, "its node sent a name that cannot be one");
  if (stop_.Stopping()) return refuse(kStopping, "the server is stopping");
  if (!nodes_.NumberFree()) return refuse(kBusy, LinesBusy(options_.nodes, true));
  // The last step that can fail, placed before TakeNumber so that no number has to be given back.
  // From here on the channel's events go to the node handler.
  if (!reactor_.Change(control, Handler::kNode, EPOLLIN)) {
    return refuse(kFault, "fault: the server cannot watch its node's control channel");
  }
  const int number = nodes_.TakeNumber();
  const std::string terminal = facts.terminal;
  const std::string window = WindowSize(facts.columns, facts.rows);
  platform::JournalLine("login: " + bridge::NameForPeople(*name) + ", ssh from " + login.address +
                        (terminal.empty() ? "" : ", terminal " + terminal) + window +
                        (facts.charset == net::Charset::kUtf8 ? ", UTF-8" : ", CP437"));
  // The Node takes ownership of the descriptor the login held as a plain number, so it must not be
  // closed through the login any more.
  Node& node = nodes_.Add(number, platform::UniqueFd(control));
  node.name = *name;
  node.address = login.address;
  node.listenerIndex = login.listenerIndex;
  node.kind = CallerKind::kSsh;
  node.since = std::time(nullptr);
  node.startedAt = Clock::now();
  // If the launcher was lost during the login, no report of this node's end will come; the flag
  // lets its closing channel end it.
  node.orphaned = login.orphaned;
  // The launcher goes on naming this node by its ticket, so later reports need the way from ticket
  // to number.
  nodes_.Ticket(login.ticket, number);
  const NodeGrant grant{number, AnsiFor(terminal)};
  SendMessage(control, message::kGranted, &grant, sizeof grant);
  // Copied out because Remove ends the entry that `login` refers to.
  const pid_t pid = login.pid;
  sshLogins_.Remove(control);
  // Without a pid the launcher's report has not come yet; NodeStarted then finds the node through
  // its ticket and does the same.
  if (pid > 0) {
    node.started = true;
    node.pid = pid;
    NodeRunning(node);
  }
}

void FrontDesk::EndSshLogin(int control, const std::string& why) {
  SshLoginEntry* login = sshLogins_.ByControl(control);
  if (!login) return;
  platform::JournalLine("login ended: ssh from " + login->address + ": " + why);
  admission_->Leave(login->listenerIndex, login->address);
  // Forgotten before it is closed: the system may give the same descriptor number to the next
  // connection at once.
  reactor_.Forget(control);
  close(control);  // an SSH login keeps its channel as a plain descriptor
  sshLogins_.Remove(control);
}
}  // namespace server
