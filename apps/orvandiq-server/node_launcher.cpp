#include "apps/orvandiq-server/node_launcher.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "apps/orvandiq-server/launcher_process.h"
#include "apps/orvandiq-server/launcher_words.h"
#include "apps/orvandiq-server/messages.h"
#include "apps/orvandiq-server/process_end.h"
#include "platform/pc/journal.h"

namespace server {

namespace {

constexpr int kChannelBuffer = 1 << 20;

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
