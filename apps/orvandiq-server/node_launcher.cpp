#include "apps/orvandiq-server/node_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/orvandiq-server/descriptors.h"
#include "apps/orvandiq-server/messages.h"
#include "apps/orvandiq-server/node.h"
#include "apps/orvandiq-server/node_sandbox.h"
#include "apps/orvandiq-server/node_warmup.h"
#include "apps/orvandiq-server/process_end.h"
#include "apps/orvandiq-server/reactor.h"
#include "apps/orvandiq-server/restart_budget.h"
#include "platform/pc/journal.h"

namespace server {

namespace {

constexpr char kJournal = 'J';      // server -> launcher -> zygote: open the journal file anew
constexpr char kSpareWanted = 'F';  // launcher -> zygote
constexpr char kSpareMade = 'M';    // zygote -> launcher: the spare's pid, and its request socket beside
// launcher -> server: a spare the server hands a caller to itself, its pid, and its request socket beside
constexpr char kSpareForServer = 'A';
// launcher -> server: a spare given to the server has ended without becoming a node: SpareEnded
constexpr char kSpareEnded = 'S';
constexpr char kBecame = 'B';  // spare -> launcher: the node number it was given
constexpr int kChannelBuffer = 1 << 20;
constexpr std::size_t kSpares = 2;  // callers who come at the same moment each find one
// waitid's P_PIDFD, which this C library does not name yet.
constexpr idtype_t kByPidfd = static_cast<idtype_t>(3);

struct SpareEnded {
  pid_t pid;
  int status;  // as waitpid gives it
};

void ResetSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGCHLD, SIGPIPE, SIGXFSZ}) sigaction(signal, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void ReopenJournal(const NodeSettings& settings) {
  std::string error;
  if (!settings.journalFile.empty() && !platform::OpenJournalFile(settings.journalFile, error)) {
    platform::JournalLine("fault: " + error);
  }
}

// A node forked ahead of need, waiting for its caller, so that neither the
// fork nor the first touches of the node's pages are done while a caller waits.
[[noreturn]] void RunSpare(const NodeSettings& settings, int requests) {
  ResetSignals();
  prctl(PR_SET_NAME, "orvandiq-spare");
  std::string error;
  if (!EnterNodeSandbox(settings.sandbox, error)) {
    platform::JournalLine("fault: a spare node cannot enter its sandbox: " + error);
    _exit(1);
  }
  WarmUpSpare();
  for (;;) {
    pollfd watch{requests, POLLIN, 0};
    if (poll(&watch, 1, -1) < 0 && errno != EINTR) _exit(1);
    Received got = ReceiveMessage(requests, sizeof(NodeRequest) + 16);
    if (got.result == Received::Result::kClosed) _exit(0);  // not wanted any more
    if (got.result == Received::Result::kNone) continue;
    if (got.type != message::kStart || got.fds.size() != 2 || got.payload.size() != sizeof(NodeRequest)) {
      for (int fd : got.fds) close(fd);
      continue;
    }
    NodeRequest request;
    std::memcpy(static_cast<void*>(&request), got.payload.data(), sizeof request);
    // Handed its caller by the server, the node tells the launcher, its
    // parent, whose node it now is (handed by the launcher, the word is lost).
    SendMessage(requests, kBecame, &request.node, sizeof request.node);
    close(requests);
    prctl(PR_SET_NAME, "orvandiq-node");
    platform::SetJournalName("orvandiq-node");
    _exit(RunNode(settings, request, got.fds[0], got.fds[1]));
  }
}

// The zygote: the pristine process every spare is forked from.  Its spares
// are the launcher's children (CLONE_PARENT), so the zygote keeps nothing of
// theirs and its pages stay as they were.
[[noreturn]] void RunZygote(const NodeSettings& settings, int launcher) {
  prctl(PR_SET_NAME, "orvandiq-zygote");
  WarmUpZygote();
  std::string error;
  if (!EnterZygoteSandbox(settings.sandbox, error)) {
    platform::JournalLine("fault: the node zygote cannot put its nodes' sandbox on: " + error);
    _exit(1);
  }
  for (;;) {
    pollfd watch{launcher, POLLIN, 0};
    if (poll(&watch, 1, -1) < 0 && errno != EINTR) _exit(1);
    Received got = ReceiveMessage(launcher, 64);
    for (int fd : got.fds) close(fd);
    if (got.result == Received::Result::kClosed) _exit(0);
    if (got.result == Received::Result::kNone) continue;
    if (got.type == kJournal) ReopenJournal(settings);
    if (got.type != kSpareWanted) continue;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) continue;
    const long pid = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, 0);
    if (pid == 0) {
      close(pair[0]);
      close(launcher);
      RunSpare(settings, pair[1]);
    }
    close(pair[1]);
    const pid_t made = static_cast<pid_t>(pid);
    if (pid > 0) SendMessageWaiting(launcher, kSpareMade, &made, sizeof made, {pair[0]});
    close(pair[0]);
  }
}

// A child of the launcher: a spare, or a node with its caller.
struct Child {
  pid_t pid = -1;
  int pidfd = -1;           // readable once the child has ended
  int requests = -1;        // a spare's request socket
  int node = 0;             // 0 while a spare
  bool withServer = false;  // the server hands this spare its caller; its word comes on `requests`
};

// The launcher: hands each caller to a spare, asks the zygote for the next,
// and reaps its children through their pidfds -- one child at a time,
// however many there are, where a wait for any child would look at all of them.
class Launcher {
 public:
  Launcher(const NodeSettings& settings, int channel) : settings_(settings), channel_(channel) {}
  [[noreturn]] void Run();

 private:
  // What wakes the launcher.
  enum class Event : std::uint32_t { kServer, kZygote, kChild, kSpareWord };

  // False (journaled by the loop) when the descriptor cannot be watched.
  bool Watch(int fd, Event event) { return reactor_.Watch(fd, event, EPOLLIN); }
  void AskForSpares() {
    // Callers the launcher holds wait for spares of their own: those the
    // server holds are the server's to hand.
    while (spares_.size() + asked_ < kSpares + waiting_.size() && zygote_ >= 0) {
      if (!SendMessageWaiting(zygote_, kSpareWanted, nullptr, 0)) break;
      ++asked_;
    }
  }
  // Forks the zygote; false when it cannot.
  bool StartZygote();
  // The zygote has ended: it is started again, or the server is told that no node can start.
  void ZygoteLost();
  void OnZygote();
  void OnServer();
  void Hand(Received& request);
  void Refuse(const Received& request);
  void Reap(int pidfd);
  // Gives `spare` to the server, which hands it a caller without a word to
  // the launcher; false when it cannot be (the spare stays the launcher's).
  bool GiveToServer(const Child& spare);
  // The word of a spare the server holds: the node it became.
  void OnSpareWord(int requests);
  void Became(Child& child, int node);

  const NodeSettings& settings_;
  int channel_;
  int zygote_ = -1;
  pid_t zygotePid_ = -1;
  RestartBudget zygoteRestarts_;
  Reactor reactor_;
  std::size_t asked_ = 0;
  std::deque<Child> spares_;
  std::unordered_map<int, Child> children_;  // by pidfd, spares and nodes alike
  std::deque<Received> waiting_;             // requests that came before a spare was ready
  std::unordered_map<int, int> spareWords_;  // request socket -> pidfd, of the spares the server holds
};

bool Launcher::StartZygote() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
  const pid_t zygote = fork();
  if (zygote == 0) {
    // Nothing of the launcher's: its channels, its children's pidfds and
    // the spares' request sockets stay out of every node.
    KeepOnlyDescriptors({pair[1], platform::JournalDescriptor()});
    RunZygote(settings_, pair[1]);
  }
  close(pair[1]);
  if (zygote < 0 || !Watch(pair[0], Event::kZygote)) {
    close(pair[0]);
    if (zygote > 0) {
      // One that would never be heard from is no zygote.
      kill(zygote, SIGKILL);
      waitpid(zygote, nullptr, 0);
    }
    return false;
  }
  zygote_ = pair[0];
  zygotePid_ = zygote;
  asked_ = 0;
  AskForSpares();
  return true;
}

void Launcher::ZygoteLost() {
  reactor_.Forget(zygote_);
  close(zygote_);
  zygote_ = -1;
  int status = 0;
  while (waitpid(zygotePid_, &status, 0) < 0 && errno == EINTR) {
  }
  platform::JournalLine("fault: the node zygote (pid " + std::to_string(zygotePid_) + ") has ended, " +
                        ProcessEnd(status));
  if (zygoteRestarts_.Take() && StartZygote()) {
    // Callers who came meanwhile wait for the new zygote's spares.
    platform::JournalLine("the node zygote started again, pid " + std::to_string(zygotePid_));
    return;
  }
  platform::JournalLine("fault: the node zygote cannot be started again; no node can start");
  while (!waiting_.empty()) {
    Refuse(waiting_.front());
    waiting_.pop_front();
  }
  SendMessageWaiting(channel_, message::kNoZygote, nullptr, 0);
}

void Launcher::Run() {
  std::string error;
  if (!reactor_.Open(error) || !Watch(channel_, Event::kServer)) {
    // The server hears the channel close, and starts a launcher again.
    platform::JournalLine("fault: the node launcher cannot wait for its work: " +
                          (error.empty() ? std::string("its channel cannot be watched") : error));
    _exit(1);
  }
  if (!StartZygote()) {
    platform::JournalLine("fault: the node zygote cannot be started; no node can start");
    SendMessageWaiting(channel_, message::kNoZygote, nullptr, 0);
  }
  std::vector<ReadyEvent> ready;
  for (;;) {
    if (!reactor_.Wait(-1, ready)) _exit(1);
    for (const ReadyEvent& event : ready) {
      switch (event.As<Event>()) {
        case Event::kServer:
          OnServer();
          break;
        case Event::kZygote:
          if (event.fd == zygote_) OnZygote();
          break;
        case Event::kChild:
          Reap(event.fd);
          break;
        case Event::kSpareWord:
          if (spareWords_.count(event.fd) != 0) OnSpareWord(event.fd);
          break;
      }
    }
  }
}

void Launcher::OnZygote() {
  for (;;) {
    Received got = ReceiveMessage(zygote_, 64);
    if (got.result == Received::Result::kNone) return;
    if (got.result == Received::Result::kClosed) {
      ZygoteLost();
      return;
    }
    if (got.type != kSpareMade || got.fds.size() != 1 || got.payload.size() != sizeof(pid_t)) {
      for (int fd : got.fds) close(fd);
      continue;
    }
    if (asked_ > 0) --asked_;
    Child spare;
    std::memcpy(&spare.pid, got.payload.data(), sizeof spare.pid);
    spare.requests = got.fds[0];
    spare.pidfd = static_cast<int>(syscall(SYS_pidfd_open, spare.pid, 0));
    if (spare.pidfd < 0 || !Watch(spare.pidfd, Event::kChild)) {
      // A spare whose end could not be seen is not kept: it is ended at once.
      if (spare.pidfd >= 0) close(spare.pidfd);
      close(spare.requests);
      kill(spare.pid, SIGKILL);
      waitpid(spare.pid, nullptr, 0);
      continue;
    }
    if (waiting_.empty()) {
      // Nobody waits here: the server hands this one its caller itself.
      if (GiveToServer(spare)) spare.withServer = true;
      children_[spare.pidfd] = spare;
      spares_.push_back(spare);
      continue;
    }
    children_[spare.pidfd] = spare;
    spares_.push_back(spare);
    // Off the queue first: the spares asked for count the callers still in it.
    Received request = std::move(waiting_.front());
    waiting_.pop_front();
    Hand(request);
  }
}

bool Launcher::GiveToServer(const Child& spare) {
  // Its word is listened for first: a node the launcher never heard it
  // become would end unreported.
  if (!Watch(spare.requests, Event::kSpareWord)) return false;
  if (!SendMessageWaiting(channel_, kSpareForServer, &spare.pid, sizeof spare.pid, {spare.requests})) {
    reactor_.Forget(spare.requests);
    return false;
  }
  spareWords_[spare.requests] = spare.pidfd;
  return true;
}

void Launcher::OnSpareWord(int requests) {
  const int pidfd = spareWords_[requests];
  Received got = ReceiveMessage(requests, 16);
  for (int fd : got.fds) close(fd);
  if (got.result == Received::Result::kNone) return;
  const auto found = children_.find(pidfd);
  if (found == children_.end()) return;
  int node = 0;
  if (got.result == Received::Result::kMessage && got.type == kBecame && got.payload.size() == sizeof node) {
    std::memcpy(&node, got.payload.data(), sizeof node);
  }
  // A word or not, the spare has nothing more to say here.
  reactor_.Forget(requests);
  spareWords_.erase(requests);
  close(requests);
  found->second.requests = -1;
  if (node != 0) Became(found->second, node);  // a node number, or an SSH caller's ticket
}

void Launcher::Became(Child& child, int node) {
  child.node = node;
  std::erase_if(spares_, [&](const Child& spare) { return spare.pidfd == child.pidfd; });
  const NodeStarted started{node, child.pid};
  SendMessageWaiting(channel_, message::kStarted, &started, sizeof started);
  AskForSpares();  // the next caller's, while nobody waits
}

void Launcher::OnServer() {
  for (;;) {
    Received got = ReceiveMessage(channel_, sizeof(NodeRequest) + 16);
    if (got.result == Received::Result::kNone) return;
    if (got.result == Received::Result::kClosed) _exit(0);  // the server is gone; the nodes play on
    if (got.type == kJournal) {
      for (int fd : got.fds) close(fd);
      ReopenJournal(settings_);
      if (zygote_ >= 0) SendMessageWaiting(zygote_, kJournal, nullptr, 0);
      // The spares have the old journal: they go (their request sockets
      // closing ends them), and new ones come with the new one.
      for (Child& spare : spares_) {
        if (spare.withServer) {
          // The server may have handed it a caller already: the spare's
          // word is still heard, but no caller reaches it from now on.
          shutdown(spare.requests, SHUT_WR);
          continue;
        }
        close(spare.requests);
        spare.requests = -1;
        children_[spare.pidfd].requests = -1;
      }
      spares_.clear();
      AskForSpares();
      continue;
    }
    if (got.type != message::kStart || got.fds.size() != 2 || got.payload.size() != sizeof(NodeRequest)) {
      for (int fd : got.fds) close(fd);
      continue;
    }
    if (spares_.empty()) {
      if (zygote_ < 0) {
        Refuse(got);
      } else {
        waiting_.push_back(std::move(got));
      }
      continue;
    }
    Hand(got);
  }
}

void Launcher::Hand(Received& request) {
  NodeRequest facts;
  std::memcpy(static_cast<void*>(&facts), request.payload.data(), sizeof facts);
  // A spare of the launcher's own: those the server holds are the server's to hand.
  const auto own = std::find_if(spares_.begin(), spares_.end(), [](const Child& c) { return !c.withServer; });
  if (own == spares_.end()) {
    waiting_.push_front(std::move(request));
    AskForSpares();
    return;
  }
  Child spare = *own;
  spares_.erase(own);
  const bool handed =
      SendMessage(spare.requests, message::kStart, request.payload.data(), request.payload.size(), request.fds);
  for (int fd : request.fds) close(fd);
  close(spare.requests);
  spare.requests = -1;
  if (!handed) {
    // The spare is gone already; it is reaped as a spare.
    children_[spare.pidfd].requests = -1;
    Refuse(request);
  } else {
    spare.node = facts.node;
    children_[spare.pidfd] = spare;
    const NodeStarted started{facts.node, spare.pid};
    SendMessageWaiting(channel_, message::kStarted, &started, sizeof started);
  }
  AskForSpares();  // the next caller's, while nobody waits
}

void Launcher::Refuse(const Received& request) {
  NodeRequest facts;
  std::memcpy(static_cast<void*>(&facts), request.payload.data(), sizeof facts);
  for (int fd : request.fds) close(fd);
  platform::JournalLine("fault: no node could be started for node " + std::to_string(facts.node));
  const NodeReaped failed{facts.node, 0x7F00};  // as if it had exited with 127
  SendMessageWaiting(channel_, message::kReaped, &failed, sizeof failed);
}

void Launcher::Reap(int pidfd) {
  siginfo_t info{};
  if (waitid(kByPidfd, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) return;
  reactor_.Forget(pidfd);
  close(pidfd);
  const auto found = children_.find(pidfd);
  if (found == children_.end()) return;
  if (found->second.node == 0 && found->second.withServer && found->second.requests >= 0) {
    OnSpareWord(found->second.requests);  // it may have been a node already
  }
  const Child child = found->second;
  children_.erase(found);
  // As waitpid would give it: the exit code in the second byte, or the signal.
  const int status = info.si_code == CLD_EXITED ? (info.si_status & 0xFF) << 8
                                                : (info.si_status & 0x7F) | (info.si_code == CLD_DUMPED ? 0x80 : 0);
  if (child.node == 0) {  // a spare that died before it became a node
    if (child.requests >= 0) {
      if (child.withServer) {
        reactor_.Forget(child.requests);
        spareWords_.erase(child.requests);
      }
      close(child.requests);
    }
    if (child.withServer) {
      // The server may have handed it a caller already, which only the
      // server knows: it ends that node, or forgets the spare.
      const SpareEnded ended{child.pid, status};
      SendMessageWaiting(channel_, kSpareEnded, &ended, sizeof ended);
    }
    std::erase_if(spares_, [&](const Child& spare) { return spare.pidfd == pidfd; });
    AskForSpares();
    return;
  }
  const NodeReaped reaped{child.node, status};
  SendMessageWaiting(channel_, message::kReaped, &reaped, sizeof reaped);
}

[[noreturn]] void RunLauncher(const NodeSettings& settings, int channel) {
  setsid();
  prctl(PR_SET_NAME, "orvandiq-launch");
  platform::SetJournalName("orvandiq-launch");
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing >= 0) {
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    close(nothing);
  }
  // Forked from the server, it holds whatever the server had: only the
  // channel and the journal stay.
  KeepOnlyDescriptors({channel, platform::JournalDescriptor()});
  ResetSignals();
  Launcher(settings, channel).Run();
}

}  // namespace

bool NodeLauncher::Fork(const NodeSettings& settings, int& fd, pid_t& pid, std::string& error) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("cannot make the launcher's channel: ") + std::strerror(errno);
    return false;
  }
  for (int end : pair) {
    setsockopt(end, SOL_SOCKET, SO_SNDBUF, &kChannelBuffer, sizeof kChannelBuffer);
    setsockopt(end, SOL_SOCKET, SO_RCVBUF, &kChannelBuffer, sizeof kChannelBuffer);
  }
  pid = fork();
  if (pid < 0) {
    error = std::string("cannot fork the node launcher: ") + std::strerror(errno);
    close(pair[0]);
    close(pair[1]);
    return false;
  }
  if (pid == 0) {
    close(pair[0]);
    RunLauncher(settings, pair[1]);
  }
  close(pair[1]);
  fd = pair[0];
  return true;
}

std::unique_ptr<NodeLauncher> NodeLauncher::Start(const NodeSettings& settings, std::string& error) {
  int fd = -1;
  pid_t pid = -1;
  if (!Fork(settings, fd, pid, error)) return nullptr;
  return std::unique_ptr<NodeLauncher>(new NodeLauncher(settings, fd, pid));
}

bool NodeLauncher::Restart(std::string& error) {
  LetSparesGo();      // the old launcher's: nobody would reap their nodes
  handedTo_.clear();  // their nodes are orphans now, ended as such
  close(fd_);
  fd_ = -1;
  const pid_t old = pid_;
  platform::JournalLine("fault: the node launcher (pid " + std::to_string(old) + ") has ended, " + ProcessEnd(Reap()) +
                        "; its nodes play on");
  if (!restarts_.Take()) {
    error = "the node launcher has ended again after " + std::to_string(RestartBudget::kRestarts) +
            " restarts within a minute";
    return false;
  }
  // Forked from the busy server: the launcher keeps none of its descriptors.
  if (!Fork(settings_, fd_, pid_, error)) return false;
  platform::JournalLine("the node launcher started again, pid " + std::to_string(pid_));
  return true;
}

NodeLauncher::~NodeLauncher() {
  LetSparesGo();
  if (fd_ >= 0) close(fd_);
  // The launcher ends as soon as it sees the channel close.
  if (pid_ > 0) Reap();
}

int NodeLauncher::Reap() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

bool NodeLauncher::Launch(const NodeRequest& request, int socketFd, int controlFd) {
  while (!spares_.empty()) {
    const Spare spare = spares_.front();
    spares_.pop_front();
    const bool handed = SendMessage(spare.requests, message::kStart, &request, sizeof request, {socketFd, controlFd});
    close(spare.requests);
    if (handed) {
      handedTo_[spare.pid] = request.node;
      return true;
    }
    // That spare has gone (the launcher replaces it) or was let go: the next.
  }
  return SendMessage(fd_, message::kStart, &request, sizeof request, {socketFd, controlFd});
}

bool NodeLauncher::TakeSpareWord(Received& message, std::optional<NodeReaped>& ended) {
  if (message.result != Received::Result::kMessage) return false;
  if (message.type == kSpareForServer) {
    pid_t pid = 0;
    if (message.fds.size() == 1 && message.payload.size() == sizeof pid) {
      std::memcpy(&pid, message.payload.data(), sizeof pid);
      spares_.push_back({message.fds[0], pid});
    } else {
      for (int fd : message.fds) close(fd);
    }
    message.fds.clear();
    return true;
  }
  if (message.type != kSpareEnded) return false;
  SpareEnded spare{};
  if (message.payload.size() != sizeof spare) return true;
  std::memcpy(&spare, message.payload.data(), sizeof spare);
  const auto handed = handedTo_.find(spare.pid);
  if (handed != handedTo_.end()) {
    ended = NodeReaped{handed->second, spare.status};
    handedTo_.erase(handed);
    return true;
  }
  // Not handed a caller: its request socket is no spare any longer.
  const auto held = std::find_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.pid == spare.pid; });
  if (held != spares_.end()) {
    close(held->requests);
    spares_.erase(held);
  }
  return true;
}

void NodeLauncher::LetSparesGo() {
  for (const Spare& spare : spares_) close(spare.requests);
  spares_.clear();
}

void NodeLauncher::ReopenJournal() {
  // The spares have the old journal; the launcher sends new ones.
  LetSparesGo();
  SendMessage(fd_, kJournal);
}

}  // namespace server
