#include "apps/orvandiq-server/node_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "apps/orvandiq-server/messages.h"
#include "apps/orvandiq-server/node.h"
#include "platform/pc/journal.h"

namespace server {

namespace {

constexpr char kJournal = 'J';  // server -> launcher: open the journal file anew
constexpr int kChannelBuffer = 1 << 20;

void ResetSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGCHLD, SIGPIPE, SIGXFSZ}) sigaction(signal, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// A node forked ahead of need, waiting for its caller, so that neither the
// fork nor the first touches of the node's pages are done while a caller waits.
struct Spare {
  pid_t pid = -1;
  int fd = -1;  // the launcher's end of the spare's own channel
};

[[noreturn]] void RunSpare(const NodeSettings& settings, int requests) {
  ResetSignals();
  prctl(PR_SET_NAME, "orvandiq-spare");
  for (;;) {
    pollfd watch{requests, POLLIN, 0};
    if (poll(&watch, 1, -1) < 0 && errno != EINTR) _exit(1);
    Received got = ReceiveMessage(requests, sizeof(NodeRequest) + 16);
    if (got.result == Received::Result::kClosed) _exit(0);  // the launcher is gone
    if (got.result == Received::Result::kNone) continue;
    if (got.type != message::kStart || got.fds.size() != 2 || got.payload.size() != sizeof(NodeRequest)) {
      for (int fd : got.fds) close(fd);
      continue;
    }
    close(requests);
    prctl(PR_SET_NAME, "orvandiq-node");
    platform::SetJournalName("orvandiq-node");
    NodeRequest request;
    std::memcpy(static_cast<void*>(&request), got.payload.data(), sizeof request);
    _exit(RunNode(settings, request, got.fds[0], got.fds[1]));
  }
}

Spare ForkSpare(const NodeSettings& settings, int channel, int reaper) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pair[0]);
    close(channel);
    close(reaper);
    RunSpare(settings, pair[1]);
  }
  close(pair[1]);
  if (pid < 0) {
    close(pair[0]);
    return {};
  }
  return {pid, pair[0]};
}

void ReapNodes(int channel, std::map<pid_t, int>& nodes, Spare& spare) {
  for (;;) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    if (pid == spare.pid) {  // the spare died before it had a caller: another is forked when needed
      close(spare.fd);
      spare = {};
      continue;
    }
    const auto found = nodes.find(pid);
    if (found == nodes.end()) continue;
    const NodeReaped reaped{found->second, status};
    nodes.erase(found);
    SendMessageWaiting(channel, message::kReaped, &reaped, sizeof reaped);
  }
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
  ResetSignals();
  sigset_t childSignal;
  sigemptyset(&childSignal);
  sigaddset(&childSignal, SIGCHLD);
  sigprocmask(SIG_BLOCK, &childSignal, nullptr);
  const int reaper = signalfd(-1, &childSignal, SFD_CLOEXEC | SFD_NONBLOCK);
  std::map<pid_t, int> nodes;
  Spare spare = ForkSpare(settings, channel, reaper);
  for (;;) {
    pollfd watches[2] = {{channel, POLLIN, 0}, {reaper, POLLIN, 0}};
    if (poll(watches, 2, -1) < 0) {
      if (errno == EINTR) continue;
      _exit(1);
    }
    if (watches[1].revents) {
      signalfd_siginfo info;
      while (read(reaper, &info, sizeof info) == sizeof info) {
      }
      ReapNodes(channel, nodes, spare);
    }
    if (!watches[0].revents) continue;
    for (;;) {
      Received got = ReceiveMessage(channel, sizeof(NodeRequest) + 16);
      if (got.result == Received::Result::kNone) break;
      if (got.result == Received::Result::kClosed) _exit(0);  // the server is gone; the nodes play on
      if (got.type == kJournal) {
        for (int fd : got.fds) close(fd);
        std::string error;
        if (!settings.journalFile.empty() && !platform::OpenJournalFile(settings.journalFile, error)) {
          platform::JournalLine("fault: " + error);
        }
        // The spare has the old journal: it goes (its channel closing ends
        // it), and the next is forked with the new one.
        if (spare.pid > 0) close(spare.fd);
        spare = ForkSpare(settings, channel, reaper);
        continue;
      }
      if (got.type != message::kStart || got.fds.size() != 2 || got.payload.size() != sizeof(NodeRequest)) {
        for (int fd : got.fds) close(fd);
        continue;
      }
      NodeRequest request;
      std::memcpy(static_cast<void*>(&request), got.payload.data(), sizeof request);
      if (spare.pid < 0) spare = ForkSpare(settings, channel, reaper);
      const pid_t pid = spare.pid;
      const bool handed = pid > 0 && SendMessage(spare.fd, message::kStart, got.payload.data(), got.payload.size(), got.fds);
      close(got.fds[0]);
      close(got.fds[1]);
      if (spare.fd >= 0) close(spare.fd);
      spare = {};
      if (!handed) {
        if (pid > 0) kill(pid, SIGKILL);
        platform::JournalLine("fault: cannot fork node " + std::to_string(request.node) + ": " + std::strerror(errno));
        const NodeReaped failed{request.node, 0x7F00};  // as if it had exited with 127
        SendMessageWaiting(channel, message::kReaped, &failed, sizeof failed);
        continue;
      }
      nodes[pid] = request.node;
      const NodeStarted started{request.node, pid};
      SendMessageWaiting(channel, message::kStarted, &started, sizeof started);
      spare = ForkSpare(settings, channel, reaper);  // the next caller's, while nobody waits
    }
  }
}

}  // namespace

std::unique_ptr<NodeLauncher> NodeLauncher::Start(const NodeSettings& settings, std::string& error) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("cannot make the launcher's channel: ") + std::strerror(errno);
    return nullptr;
  }
  for (int fd : pair) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kChannelBuffer, sizeof kChannelBuffer);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kChannelBuffer, sizeof kChannelBuffer);
  }
  const pid_t pid = fork();
  if (pid < 0) {
    error = std::string("cannot fork the node launcher: ") + std::strerror(errno);
    close(pair[0]);
    close(pair[1]);
    return nullptr;
  }
  if (pid == 0) {
    close(pair[0]);
    RunLauncher(settings, pair[1]);
  }
  close(pair[1]);
  return std::unique_ptr<NodeLauncher>(new NodeLauncher(pair[0], pid));
}

NodeLauncher::~NodeLauncher() {
  close(fd_);
  // The launcher ends as soon as it sees the channel close.
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

bool NodeLauncher::Launch(const NodeRequest& request, int socketFd, int controlFd) {
  return SendMessage(fd_, message::kStart, &request, sizeof request, {socketFd, controlFd});
}

void NodeLauncher::ReopenJournal() { SendMessage(fd_, kJournal); }

}  // namespace server
